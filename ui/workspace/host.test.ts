import { afterEach, describe, expect, it } from 'vitest';
import { isDesktopHost, loadHostServices } from './host';

afterEach(() => {
  delete (window as { __VELDRANE__?: unknown }).__VELDRANE__;
});

describe('host presence', () => {
  it('is false without the flag, with a false flag, and when reading it throws', async () => {
    expect(isDesktopHost()).toBe(false);
    expect(await loadHostServices()).toBeNull();
    window.__VELDRANE__ = { isHost: false, invoke: async () => null };
    expect(isDesktopHost()).toBe(false);
    Object.defineProperty(window, '__VELDRANE__', {
      configurable: true,
      get() {
        throw new Error('blocked');
      },
    });
    expect(isDesktopHost()).toBe(false);
  });

  it('loads the bridge client only when the flag is true, and sends blobs as array buffers', async () => {
    const calls: unknown[][] = [];
    window.__VELDRANE__ = {
      isHost: true,
      invoke: async (...args: unknown[]) => {
        calls.push(args);
        return 'ok';
      },
    };
    const services = await loadHostServices();
    expect(services).not.toBeNull();
    expect(await services!.joinPath('/a', 'b')).toBe('ok');
    await services!.invoke('plugin:fs|write_text_file', new Blob(['hi']), { headers: { path: '%2Fx' } });
    expect(calls[0]).toEqual(['plugin:path|join', { paths: ['/a', 'b'] }, undefined]);
    expect(calls[1][1]).toBeInstanceOf(ArrayBuffer);
    expect(new TextDecoder().decode(calls[1][1] as ArrayBuffer)).toBe('hi');
  });
});
