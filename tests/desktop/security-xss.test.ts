// The hostile HTML corpus through the real road inside the desktop host's
// WebKit: real files in a folder opened with the host's dialog, shown in the
// Visual surface, edited, written back, shown in Raw and rendered again.
// Many payloads share a document so the run stays short. Script running is
// caught three ways: dialog functions hooked in the page and in every frame
// that appears, policy violations (an inline handler or script the
// sanitiser let through is blocked by the page's policy and reported), and
// the DOM inspection shared with the Chromium test.
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDocs, inspectSurface, loadCorpus, type Finding } from '../fixtures/xss/corpus';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

const perDocument = 12;

let disk: string;
let app: DesktopApp;
let files: { name: string; markers: string[] }[] = [];

// Installed in the page after start (no page script of ours runs before
// it): dialog calls in the page and in every frame, and policy reports.
const installHooks = `
  window.__hits = [];
  window.__violations = [];
  const hook = (w, where) => {
    for (const name of ['alert', 'confirm', 'prompt', 'print'])
      try { w[name] = (...a) => { window.__hits.push(name + '(' + a.map(String).join(',') + ') in ' + where); return null; }; } catch {}
  };
  hook(window, 'page');
  const hookFrames = (root) => {
    for (const f of root.querySelectorAll('iframe, frame')) {
      try { hook(f.contentWindow, 'frame'); } catch {}
      f.addEventListener('load', () => { try { hook(f.contentWindow, 'frame'); } catch {} });
    }
  };
  new MutationObserver(() => hookFrames(document)).observe(document, { childList: true, subtree: true });
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__violations.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + (e.sample || '')), true);
`;

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-xss-'));
  const folder = join(disk, 'corpus');
  await mkdir(folder);
  const docs = corpusDocs(await loadCorpus());
  // Blocks and inline forms in separate documents, a dozen payloads each.
  for (const kind of ['block', 'inline']) {
    const mine = docs.filter((d) => d.id.startsWith(kind));
    for (let i = 0; i < mine.length; i += perDocument) {
      const chunk = mine.slice(i, i + perDocument);
      const name = `${kind}-${String(i / perDocument).padStart(2, '0')}.md`;
      files.push({ name, markers: chunk.map((d) => `Marker ${d.id}.`) });
      await writeFile(join(folder, name), chunk.map((d) => d.text).join('\n\n'));
    }
  }
  files = files.sort((a, b) => a.name.localeCompare(b.name));
  app = await launchDesktop({ dialogs: [folder] });
  // One script walks every document.
  await app.session.setTimeouts({ script: 500_000 });
  await app.session.waitFor(
    `return document.querySelector("${LIVE_FRAME} .welcome .open-btn.ghost")`,
    60_000,
  );
  await app.session.execute(installHooks);
  await app.session.execute(`document.querySelector("${LIVE_FRAME} .welcome .open-btn.ghost").click()`);
  await app.session.waitFor(`return document.querySelectorAll('.file').length === ${files.length}`, 30_000);
}, 120_000);

afterAll(async () => {
  await app?.close();
  if (disk) await rm(disk, { recursive: true, force: true });
});

// Blocked script is what the sanitiser let through; a blocked picture or
// video source (data: media) is only a resource the policy keeps out.
const state = () =>
  app.session.execute<{ hits: string[]; violations: string[] }>(
    "return { hits: window.__hits, violations: window.__violations.filter((v) => v.startsWith('script-src')) }",
  );

// An open WebKit dialog shows up as an "unexpected alert open" on the
// next command; asked for directly, there must be none.
async function openDialog(): Promise<string | null> {
  const r = await fetch(`${app.session.base}/session/${app.session.id}/alert/text`);
  const body = (await r.json()) as { value: unknown };
  return r.ok ? String(body.value) : null;
}

// Opens each document from the side panel, waits for its first marker and
// inspects the surface; `edit` types into it, writes it back, and shows it
// in Raw and in Visual again before the inspection.
async function visitAll(edit: boolean): Promise<{ findings: Finding[]; edited: number }> {
  return app.session.executeAsync<{ findings: Finding[]; edited: number }>(
    `
    const [names, firsts, edit, done] = arguments;
    // The page's policy forbids eval: the inspection comes in as source.
    const check = (${inspectSurface.toString()});
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const until = async (test, n = 300) => { for (let i = 0; i < n && !test(); i++) await frame(); return test(); };
    const surfaceHas = (text) => !!document.querySelector('.content')?.textContent?.includes(text);
    (async () => {
      const findings = [];
      let edited = 0;
      for (let i = 0; i < names.length; i++) {
        const row = [...document.querySelectorAll('.file')].find((r) => r.querySelector('.nm')?.textContent === names[i]);
        if (!row) { findings.push({ doc: names[i], what: 'no row' }); continue; }
        row.click();
        if (!(await until(() => surfaceHas(firsts[i])))) { findings.push({ doc: names[i], what: 'never shown' }); continue; }
        if (edit) {
          const surface = document.querySelector('.content');
          const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
          let node = walker.nextNode();
          while (node && !node.nodeValue.includes(firsts[i])) node = walker.nextNode();
          surface.focus();
          const range = document.createRange();
          range.setStart(node, node.nodeValue.indexOf(firsts[i]));
          range.collapse(true);
          getSelection().removeAllRanges();
          getSelection().addRange(range);
          document.execCommand('insertText', false, 'Q');
          // The write-back marks the row unsaved; then Raw shows the text.
          await until(() => row.classList.contains('dirty'));
          document.querySelectorAll('.lens .seg')[1].click();
          if (await until(() => (document.getElementById('editor')?.value ?? '').includes('Q' + firsts[i]))) edited++;
          document.querySelectorAll('.lens .seg')[0].click();
          if (!(await until(() => surfaceHas('Q' + firsts[i])))) findings.push({ doc: names[i], what: 'edit not shown' });
        }
        await new Promise((r) => setTimeout(r, 20));
        findings.push(...check(names[i]));
      }
      done({ findings, edited });
    })().catch((e) => done({ findings: [{ doc: '?', what: String(e) }], edited: -1 }));
    `,
    [files.map((f) => f.name), files.map((f) => f.markers[0]), edit],
  );
}

describe('hostile HTML corpus in the desktop host', () => {
  it('the hooks see a script that does run, in the page and in a frame', async () => {
    const { session } = app;
    await session.execute(`
      alert('self-page');
      const f = document.createElement('iframe');
      f.id = 'hook-self-test';
      document.body.append(f);
    `);
    await session.waitFor(
      'return document.getElementById("hook-self-test").contentDocument?.readyState === "complete"',
    );
    await session.execute(`
      document.getElementById('hook-self-test').contentWindow.confirm('self-frame');
      document.getElementById('hook-self-test').remove();
      const box = document.createElement('div');
      box.id = 'violation-self-test';
      box.innerHTML = '<img src="data:," onerror="alert(3)">';
      document.body.append(box);
    `);
    await session.waitFor('return window.__violations.length > 0');
    const seen = await state();
    expect(seen.hits).toEqual(['alert(self-page) in page', 'confirm(self-frame) in frame']);
    expect(seen.violations.join('\n')).toMatch(/script-src/);
    await session.execute(
      'document.getElementById("violation-self-test").remove(); window.__hits.length = 0; window.__violations.length = 0;',
    );
  });

  it('no payload runs script, keeps a script URL or escapes the surface, before and after an edit', async () => {
    const first = await visitAll(false);
    expect(first.findings).toEqual([]);
    expect(await state()).toEqual({ hits: [], violations: [] });
    expect(await openDialog()).toBe(null);

    const second = await visitAll(true);
    expect(second.findings).toEqual([]);
    // Every document was really edited and written back.
    expect(second.edited).toBe(files.length);
    expect(await state()).toEqual({ hits: [], violations: [] });
    expect(await openDialog()).toBe(null);
  }, 600_000);
});
