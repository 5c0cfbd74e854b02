// Every bridge command the interface uses, on real files in a temporary home,
// with the dialogs answered from the automation build's command line.
import { mkdir, mkdtemp, readFile, rm, symlink, writeFile, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, removeAppFolder, type DesktopApp } from '../support/desktop';

let app: DesktopApp;
let home: string;
let outside: string;

// The dialogs the tests below open, in order.
const answers = () => [
  join(home, '.hidden/secret.md'),
  join(home, '.ssh/notes.md'),
  join(outside, 'picked/one.md'),
  'cancel',
  join(home, 'notes/saved.md'),
  [join(home, 'notes/a.md'), join(home, 'notes/b.md')],
  join(outside, 'tree'),
];

beforeAll(async () => {
  home = await mkdtemp(join(tmpdir(), 'veldrane-files-home-'));
  outside = await mkdtemp(join(tmpdir(), 'veldrane-files-outside-'));
  const files: Record<string, string> = {
    [join(home, 'notes/a.md')]: '\uFEFF# A\n\nÄrger über Umlaute\n',
    [join(home, 'notes/b.md')]: '# B\n',
    [join(home, 'notes/sub/c.md')]: '# C\n',
    [join(home, '.hidden/secret.md')]: 'hidden\n',
    [join(home, '.ssh/notes.md')]: 'never\n',
    [join(outside, 'picked/one.md')]: 'picked\n',
    [join(outside, 'picked/other.md')]: 'not picked\n',
    [join(outside, 'tree/deep/down/leaf.md')]: 'leaf\n',
  };
  for (const [path, text] of Object.entries(files)) {
    await mkdir(join(path, '..'), { recursive: true });
    await writeFile(path, text);
  }
  app = await launchDesktop({ home, dialogs: answers() });
  await app.session.waitFor('return window.__VELDRANE__ && document.readyState === "complete"');
});

afterAll(async () => {
  await app?.close();
  await removeAppFolder(home);
  await rm(outside, { recursive: true, force: true });
});

type Outcome = { ok?: unknown; err?: string };

// Calls the bridge the way the interface does; file bytes come back as text.
async function call(command: string, args: unknown = {}, headers?: Record<string, string>): Promise<Outcome> {
  return app.session.executeAsync<Outcome>(
    `
    const [command, args, headers, done] = arguments;
    const body = args && args.__text !== undefined ? new TextEncoder().encode(args.__text) : args;
    window.__VELDRANE__.invoke(command, body, headers ? { headers } : undefined).then(
      (v) => done({ ok: v instanceof ArrayBuffer ? new TextDecoder('utf-8', { ignoreBOM: true }).decode(v) : v }),
      (e) => done({ err: String(e) }),
    );
  `,
    [command, args, headers ?? null],
  );
}

const read = (path: string) => call('plugin:fs|read_text_file', { path });
const write = (path: string, text: string) =>
  call('plugin:fs|write_text_file', { __text: text }, { path: encodeURIComponent(path) });
const forbidden = (path: string) => ({ err: `forbidden path: ${path}` });

describe('file commands inside the home folder', () => {
  it('reads a file as its bytes and lists a folder one level deep', async () => {
    expect(await read(join(home, 'notes/a.md'))).toEqual({ ok: '\uFEFF# A\n\nÄrger über Umlaute\n' });
    await writeFile(join(home, 'notes/empty.md'), '');
    expect(await read(join(home, 'notes/empty.md'))).toEqual({ ok: '' });
    await rm(join(home, 'notes/empty.md'));
    const listing = (await call('plugin:fs|read_dir', { path: join(home, 'notes') })) as { ok: unknown[] };
    expect(listing.ok).toEqual(
      expect.arrayContaining([
        expect.objectContaining({ name: 'a.md', isDirectory: false, isFile: true, isSymlink: false }),
        expect.objectContaining({ name: 'b.md', isDirectory: false, isFile: true, isSymlink: false }),
        expect.objectContaining({ name: 'sub', isDirectory: true, isFile: false, isSymlink: false }),
      ]),
    );
    expect(listing.ok).toHaveLength(3);
  });

  it('writes a new file and replaces an existing one without leaving anything behind', async () => {
    const fresh = join(home, 'notes/new file.md');
    expect(await write(fresh, '# Neu ✓\n')).toEqual({ ok: null });
    expect(await readFile(fresh, 'utf8')).toBe('# Neu ✓\n');
    expect(await write(join(home, 'notes/b.md'), '# B, again\n')).toEqual({ ok: null });
    expect(await readFile(join(home, 'notes/b.md'), 'utf8')).toBe('# B, again\n');
    expect((await readdir(join(home, 'notes'))).sort()).toEqual(['a.md', 'b.md', 'new file.md', 'sub']);
  });

  it('renames a file, and never over an existing one', async () => {
    const from = join(home, 'notes/new file.md');
    const to = join(home, 'notes/renamed.md');
    expect(await call('plugin:fs|rename', { oldPath: from, newPath: to })).toEqual({ ok: null });
    expect(await readFile(to, 'utf8')).toBe('# Neu ✓\n');
    const clash = await call('plugin:fs|rename', { oldPath: to, newPath: join(home, 'notes/a.md') });
    expect(clash.err).toBeTruthy();
    expect(await readFile(join(home, 'notes/a.md'), 'utf8')).toContain('# A');
    expect(await readFile(to, 'utf8')).toBe('# Neu ✓\n');
  });

  it('joins paths and takes a parent folder', async () => {
    expect(await call('plugin:path|join', { paths: [home, 'notes', 'a.md'] })).toEqual({
      ok: join(home, 'notes/a.md'),
    });
    expect(await call('plugin:path|dirname', { path: join(home, 'notes/a.md') })).toEqual({
      ok: join(home, 'notes'),
    });
  });
});

describe('the scope grows with what the user picks', () => {
  const options = { title: 'Open', multiple: false, directory: false, fileAccessMode: 'scoped' };

  it('refuses a hidden folder of the home folder until the file is picked', async () => {
    const secret = join(home, '.hidden/secret.md');
    expect(await read(secret)).toEqual(forbidden(secret));
    expect(await call('plugin:dialog|open', { options })).toEqual({ ok: secret });
    expect(await read(secret)).toEqual({ ok: 'hidden\n' });
  });

  it('refuses ~/.ssh even after the file was picked', async () => {
    const key = join(home, '.ssh/notes.md');
    expect(await read(key)).toEqual(forbidden(key));
    await call('plugin:dialog|open', { options });
    expect(await read(key)).toEqual(forbidden(key));
    expect(await write(key, 'overwritten')).toEqual(forbidden(key));
    expect(await readFile(key, 'utf8')).toBe('never\n');
  });

  it('reads a picked file outside the home folder but refuses a rename beside it', async () => {
    const picked = join(outside, 'picked/one.md');
    const beside = join(outside, 'picked/two.md');
    expect(await read(picked)).toEqual(forbidden(picked));
    expect(await call('plugin:dialog|open', { options })).toEqual({ ok: picked });
    expect(await read(picked)).toEqual({ ok: 'picked\n' });
    expect(await read(join(outside, 'picked/other.md'))).toEqual(forbidden(join(outside, 'picked/other.md')));
    expect(await call('plugin:fs|rename', { oldPath: picked, newPath: beside })).toEqual(forbidden(beside));
    expect(await readFile(picked, 'utf8')).toBe('picked\n');
  });

  it('answers null for a cancelled dialog and the chosen path for a save', async () => {
    expect(await call('plugin:dialog|open', { options })).toEqual({ ok: null });
    const target = join(home, 'notes/saved.md');
    const saved = await call('plugin:dialog|save', {
      options: {
        title: 'Save',
        defaultPath: 'saved.md',
        filters: [{ name: 'Markdown', extensions: ['md'] }],
      },
    });
    expect(saved).toEqual({ ok: target });
    expect(await write(target, '# Saved\n')).toEqual({ ok: null });
    expect(await readFile(target, 'utf8')).toBe('# Saved\n');
  });

  it('answers a list for a multiple pick and grants a whole tree for a recursive folder', async () => {
    expect(await call('plugin:dialog|open', { options: { ...options, multiple: true } })).toEqual({
      ok: [join(home, 'notes/a.md'), join(home, 'notes/b.md')],
    });
    const leaf = join(outside, 'tree/deep/down/leaf.md');
    expect(await read(leaf)).toEqual(forbidden(leaf));
    expect(
      await call('plugin:dialog|open', { options: { ...options, directory: true, recursive: true } }),
    ).toEqual({ ok: join(outside, 'tree') });
    expect(await read(leaf)).toEqual({ ok: 'leaf\n' });
  });
});

describe('answers by the quick channel', () => {
  it("are the reloaded page's own, never those of its calls before the reload", async () => {
    const { session } = app;
    // Calls still being answered when the page goes: listings of a large folder.
    const many = join(home, 'many');
    await mkdir(many, { recursive: true });
    for (let i = 0; i < 500; i++) await writeFile(join(many, `note-${i}.md`), '');
    // The reload comes once the script has returned, so that its answer never
    // races the page's unloading.
    await session.execute(
      `window.__before = true;
       for (let i = 0; i < 1000; i++) window.__VELDRANE__.invoke('plugin:fs|read_dir', { path: arguments[0] });
       setTimeout(() => location.reload());`,
      [many],
    );
    // The new page, with its bridge: its calls are the next thing the host
    // reads after the old page's, and the host drops those unrun.
    await session.waitFor(
      'return !window.__before && document.readyState === "complete" && !!window.__VELDRANE__',
    );
    const names = await session.executeAsync<string[]>(
      `const [path, done] = arguments;
       Promise.all(Array.from({ length: 300 }, () => window.__VELDRANE__.invoke('plugin:fs|read_dir', { path })))
         .then((all) => done([...new Set(all.map((list) => list.map((e) => e.name).join(',')))]),
               (e) => done(['failed: ' + e]));`,
      [join(home, 'notes/sub')],
    );
    expect(names).toEqual(['c.md']);
  });

  it('settle a call whose failure names a file that is not UTF-8', async () => {
    const odd = Buffer.concat([
      Buffer.from(join(home, 'odd') + '/'),
      Buffer.from([0xff]),
      Buffer.from('name.md'),
    ]);
    await mkdir(join(home, 'odd'), { recursive: true });
    await writeFile(odd, '# odd\n');
    await symlink(odd, join(home, 'odd-link'));
    const outcome = await app.session.executeAsync<string>(
      `const [path, done] = arguments;
       setTimeout(() => done('still waiting'), 5000);
       window.__VELDRANE__.invoke('plugin:fs|read_dir', { path }).then(() => done('listed'), () => done('refused'));`,
      [join(home, 'odd-link')],
    );
    expect(outcome).toBe('refused');
  });
});
