// The interface's half of the command table: every call the interface makes
// to the desktop host names a command of the table, with arguments of the
// table's shape, as the host checks them before any handler runs.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import table from './host-commands.json';
import * as bridge from './host-bridge';

type Shape = Record<string, string>;
interface Entry {
  args?: Shape;
  headers?: Shape;
  body: 'json' | 'bytes' | 'none';
}
const commands = table.commands as Record<string, Entry>;

const fits = (value: unknown, type: string): boolean => {
  switch (type) {
    case 'string':
      return typeof value === 'string';
    case 'string[]':
      return Array.isArray(value) && value.every((v) => typeof v === 'string');
    case 'object':
      return typeof value === 'object' && value !== null && !Array.isArray(value);
    case 'boolean':
      return typeof value === 'boolean';
    case 'integer':
      return Number.isInteger(value);
    default:
      return false;
  }
};

// Across realms (jsdom's window, Node's encoder) instanceof does not tell.
const isBytes = (v: unknown) => Object.prototype.toString.call(v) === '[object ArrayBuffer]';

// What the host would refuse about a call, or null.
function mismatch(command: string, args: unknown, headers?: Record<string, string>): string | null {
  const entry = commands[command];
  if (!entry) return `${command} is not in the table`;
  const given: Record<string, unknown> =
    entry.body === 'bytes' ? (headers ?? {}) : ((args ?? {}) as Record<string, unknown>);
  if (entry.body === 'bytes' && !isBytes(args)) return `${command} sends bytes`;
  if (entry.body !== 'bytes' && (typeof given !== 'object' || Array.isArray(given) || isBytes(args)))
    return `${command} sends a JSON object`;
  const shape = (entry.body === 'bytes' ? entry.headers : entry.args) ?? {};
  for (const [name, declared] of Object.entries(shape)) {
    const optional = declared.endsWith('?');
    const value = given[name];
    if (value === undefined || (optional && value === null)) {
      if (!optional) return `${command} leaves out ${name}`;
    } else if (!fits(value, declared.replace(/\?$/, ''))) {
      return `${command} gives ${name} as ${JSON.stringify(value)}`;
    }
  }
  for (const name of Object.keys(given))
    if (!(name in shape)) return `${command} sends ${name}, unknown to the host`;
  return null;
}

afterEach(() => {
  delete (window as { __VELDRANE__?: unknown }).__VELDRANE__;
});

describe('the command table', () => {
  it('has the shape of every call the bridge client makes', async () => {
    const calls: [string, unknown, { headers?: Record<string, string> } | undefined][] = [];
    window.__VELDRANE__ = {
      isHost: true,
      invoke: async (command, args, options) => {
        calls.push([command, args, options]);
        return command.endsWith('read_text_file') ? new ArrayBuffer(0) : null;
      },
    };
    // Each exported service with arguments a user's session gives it.
    const uses: Record<string, () => Promise<unknown>> = {
      openDialog: () =>
        bridge.openDialog({ multiple: true, filters: [{ name: 'Markdown', extensions: ['md'] }] }),
      saveDialog: () => bridge.saveDialog({ defaultPath: '/home/u/a.md' }),
      readTextFile: () => bridge.readTextFile('/home/u/a.md'),
      readDir: () => bridge.readDir('/home/u'),
      statFile: () => bridge.statFile('/home/u/a.md'),
      writeTextFile: () => bridge.writeTextFile('/home/u/a b.md', '# text'),
      renameFile: () => bridge.renameFile('/home/u/a.md', '/home/u/b.md'),
      joinPath: () => bridge.joinPath('/home/u', 'notes', 'a.md'),
      dirname: () => bridge.dirname('/home/u/a.md'),
      makeDir: () => bridge.makeDir('/home/u/notes/sub'),
      closeWindow: () => bridge.closeWindow(),
      setPrintTarget: () => bridge.setPrintTarget('/home/u/a.md'),
      startSession: () => bridge.startSession(),
      saveSession: () =>
        bridge.saveSession({ folders: ['/home/u'], files: ['/home/u/a.md'], active: '/home/u/a.md' }),
      writeJournal: () =>
        bridge.writeJournal({
          key: 'k1',
          name: 'a.md',
          text: '# text',
          group: 'u',
          path: 'a.md',
          nativePath: '/home/u/a.md',
          base: { size: 6, mtime: 1766000000000 },
          at: 1766000000000,
        }),
      removeJournal: () => bridge.removeJournal('k1'),
      listJournal: () => bridge.listJournal(),
      setWatches: () => bridge.setWatches({ folders: ['/home/u/notes'], files: ['/home/u/a.md'] }),
      nextWatchBatch: () => bridge.nextWatchBatch(),
    };
    // A service added without a line here would go unchecked.
    const services = Object.entries(bridge)
      .filter(([name, value]) => typeof value === 'function' && name !== 'invoke')
      .map(([name]) => name);
    expect(services.sort()).toEqual(Object.keys(uses).sort());
    for (const [name, use] of Object.entries(uses)) {
      calls.length = 0;
      await use();
      expect(calls.length, name).toBe(1);
      const [command, args, options] = calls[0];
      expect(mismatch(command, args, options?.headers), name).toBeNull();
    }
  });

  it('names every command the host-injected scripts call', () => {
    for (const file of ['bridge.js', 'channel.js']) {
      const source = readFileSync(
        join(dirname(fileURLToPath(import.meta.url)), '../host-scripts', file),
        'utf8',
      );
      for (const [, command] of source.matchAll(/invoke\('([^']+)'/g))
        expect(commands[command], `${file}: ${command}`).toBeDefined();
    }
  });

  it('tells a call of the wrong shape', () => {
    expect.soft(mismatch('plugin:path|join', { paths: ['a'] })).toBeNull();
    const wrong: [string, unknown, Record<string, string>?][] = [
      ['plugin:path|joins', { paths: ['a'] }],
      ['plugin:path|join', { paths: 'a' }],
      ['plugin:path|join', { path: ['a'] }],
      ['plugin:fs|stat', {}],
      ['plugin:fs|write_text_file', new ArrayBuffer(1), {}],
      ['plugin:fs|write_text_file', '# text', { path: 'a.md' }],
      ['drop|read', { serial: 1, index: 0.5 }],
    ];
    for (const [command, args, headers] of wrong)
      expect(mismatch(command, args, headers), command).not.toBeNull();
  });
});
