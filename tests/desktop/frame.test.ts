// The frame inside the desktop host's WebKit: the start page, a new document
// with its toolbar, the dialogs and the confirmation, driven by real clicks.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let app: DesktopApp;

beforeAll(async () => {
  app = await launchDesktop();
  await app.session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`);
});

afterAll(async () => {
  await app?.close();
});

const click = async (css: string) => app.session.click(await app.session.findElement(css));
const count = (css: string) =>
  app.session.execute<number>('return document.querySelectorAll(arguments[0]).length', [css]);
const text = (css: string) =>
  app.session.execute<string>('return document.querySelector(arguments[0])?.textContent ?? null', [css]);
const escape = () =>
  app.session.execute(
    `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`,
  );

describe('frame in the desktop host', () => {
  it('starts on the welcome screen with the side panel', async () => {
    expect(await text('.welcome h1')).toBe('Your markdown, two ways.');
    expect(await text('.empty-list')).toContain('No files yet.');
    expect(await count('#printRoot')).toBe(1);
    expect(await count('input.hide[type=file]')).toBe(3);
  });

  it('starts a new document from the Add document menu and shows the toolbar', async () => {
    await click('.openmenu-btn');
    await click('.menu .menu-item:nth-of-type(2)');
    await app.session.waitFor('return document.querySelector(".subbar .subtools")');
    expect(await text('.file.on .nm')).toBe('Untitled.md');
    expect(await count('.file.on.dirty')).toBe(1);
    expect(await text('.sub-right')).toBe('Unsaved changes');
    expect(await text('.hint')).toBe('New document started');
  });

  it('opens About, switches to Help through FAQ, and closes on Escape', async () => {
    await click('.rail-foot');
    await app.session.waitFor('return document.querySelector(".about-card")');
    await click('.about-links button');
    await app.session.waitFor('return document.querySelector(".help-card")');
    expect(await count('.about-card')).toBe(0);
    await escape();
    await app.session.waitFor('return !document.querySelector(".help-card")');
  });

  it('asks before discarding the unsaved document', async () => {
    await click('.file.on .file-x');
    await app.session.waitFor('return document.querySelector(".confirm-card")');
    await click('.confirm-btn.ghost');
    await app.session.waitFor('return !document.querySelector(".confirm-card")');
    expect(await count('.file')).toBe(1);
    await click('.file.on .file-x');
    await click('.confirm-btn.danger');
    await app.session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome")`);
    expect(await count('.file')).toBe(0);
  });
});
