// Markdown typed in the Visual lens and the list keys inside the desktop
// host's WebKit, with real key events, saved to a real file.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';
import type { WebDriverSession } from '../support/webdriver';

let disk: string;
let app: DesktopApp;
let file: string;

const source = 'intro\n\n- one\n- two\n- three\n';

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-rules-'));
  file = join(disk, 'note.md');
  await writeFile(file, source);
  app = await launchDesktop({ dialogs: [file] });
});

afterAll(async () => {
  await app?.close();
  await rm(disk, { recursive: true, force: true });
});

// WebDriver's codes for the keys the test presses.
const Key = {
  Enter: '\uE007',
  Tab: '\uE004',
  Backspace: '\uE003',
  Shift: '\uE008',
  Control: '\uE009',
  ArrowDown: '\uE015',
};

// Presses keys one after another as real key events; a modifier given in
// `held` stays down for all of them.
async function keys(session: WebDriverSession, text: string, held: string[] = []): Promise<void> {
  const actions = [
    ...held.map((key) => ({ type: 'keyDown', value: key })),
    ...Array.from(text).flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]),
    ...held.map((key) => ({ type: 'keyUp', value: key })),
  ];
  const response = await fetch(`${session.base}/session/${session.id}/actions`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ actions: [{ type: 'key', id: 'keyboard', actions }] }),
  });
  if (!response.ok) throw new Error(`actions: ${response.status} ${await response.text()}`);
}

// Puts the caret into the first block whose own text starts with `text`.
function caretAt(session: WebDriverSession, selector: string, text: string, offset: number) {
  return session.execute(
    `const [selector, text, offset] = arguments;
     const block = [...document.querySelectorAll('.content ' + selector)].find(
       (b) => b.firstChild && b.firstChild.nodeType === 3 && b.firstChild.nodeValue.startsWith(text));
     if (!block) throw new Error(document.querySelector('.content').innerHTML);
     document.querySelector('.content').focus();
     getSelection().collapse(block.firstChild, offset);`,
    [selector, text, offset],
  );
}

const count = (session: WebDriverSession, selector: string) =>
  session.execute<number>(`return document.querySelectorAll('.content ' + arguments[0]).length`, [selector]);

describe('Markdown typed in the desktop host', () => {
  it('rules, undo of a rule and the list keys write the Markdown typed into the file', async () => {
    const { session } = app;
    await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
    await session.click(await session.findElement('.welcome .open-btn.primary'));
    await session.waitFor('return document.querySelector(".content.reader li")', 20_000);

    await caretAt(session, 'p', 'intro', 5);
    await keys(
      session,
      Key.Enter + '## Sub' + Key.Enter + 'a **bold** and `code` and [a link](https://x.test)',
    );
    expect(await count(session, 'h2')).toBe(1);
    expect(await count(session, 'b')).toBe(1);
    expect(await count(session, 'code')).toBe(1);
    expect(await count(session, 'a[href="https://x.test"]')).toBe(1);

    // Undo right after a rule gives the characters back; typing goes on.
    await keys(session, Key.Enter + '> ');
    expect(await count(session, 'blockquote')).toBe(1);
    await keys(session, 'z', [Key.Control]);
    expect(await count(session, 'blockquote')).toBe(0);
    await keys(session, 'kept');

    // Tab nests "two" under "one"; Backspace at the start of "three" takes
    // it out of the list; Enter on an empty item ends a list.
    await caretAt(session, 'li', 'two', 0);
    await keys(session, Key.Tab);
    expect(await count(session, 'li > ul > li')).toBe(1);
    await caretAt(session, 'li', 'three', 0);
    await keys(session, Key.Backspace);
    await caretAt(session, 'p', 'three', 5);
    await keys(session, Key.Enter + '1. first' + Key.Enter + Key.Enter + 'end');
    // Shift+Tab on a top-level item takes it out of the list as well.
    await caretAt(session, 'li', 'one', 0);
    await keys(session, Key.Tab, [Key.Shift]);
    await writeFile(
      join(process.cwd(), 'test-results/editor-input-rules-desktop.png'),
      await session.screenshot(),
    );

    await keys(session, 's', [Key.Control]);
    const saved = async () => readFile(file, 'utf8');
    const start = Date.now();
    while ((await saved()) === source && Date.now() - start < 10_000)
      await new Promise((r) => setTimeout(r, 100));
    expect(await saved()).toMatch(
      new RegExp(
        [
          'intro',
          '## Sub',
          'a \\*\\*bold\\*\\* and `code` and \\[a link\\]\\(https://x\\.test\\)',
          '\\\\> kept',
          'one',
          '- +two',
          'three',
          '1\\. +first',
          'end\n$',
        ].join('\n\n'),
      ),
    );
  });

  it('a fence typed at the end holds every line typed with Enter, and ArrowDown leaves it', async () => {
    const { session } = app;
    const before = await readFile(file, 'utf8');
    await caretAt(session, 'p', 'end', 3);
    await keys(
      session,
      Key.Enter + '```js' + Key.Enter + 'let a' + Key.Enter + 'let b' + Key.ArrowDown + 'after',
    );
    expect(await count(session, 'pre')).toBe(1);
    await keys(session, 's', [Key.Control]);
    const start = Date.now();
    while ((await readFile(file, 'utf8')) === before && Date.now() - start < 10_000)
      await new Promise((r) => setTimeout(r, 100));
    expect(await readFile(file, 'utf8')).toMatch(/\nend\n\n```js\nlet a\nlet b\n```\n\nafter\n$/);
  });
});
