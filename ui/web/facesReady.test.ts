import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FIRST_SCREEN_FACES, facesReady } from './facesReady';

// A font set whose loads settle when the test says so.
function fontSet() {
  const pending = new Map<string, { resolve: () => void; reject: (e: Error) => void }>();
  const set = {
    load: vi.fn(
      (face: string) =>
        new Promise<FontFace[]>((resolve, reject) =>
          pending.set(face, { resolve: () => resolve([]), reject }),
        ),
    ),
  };
  return { set: set as unknown as FontFaceSet, pending, load: set.load };
}

describe('the wait for the first screen faces', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const settled = async (p: Promise<void>) => {
    let done = false;
    void p.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    return done;
  };

  it('asks for every first-screen face and ends once all are in, whether loaded or failed', async () => {
    const { set, pending, load } = fontSet();
    const ready = facesReady(set, 120);
    expect(load.mock.calls.map((c) => c[0])).toEqual(FIRST_SCREEN_FACES);
    const faces = [...pending.values()];
    for (const face of faces.slice(0, -1)) face.resolve();
    expect(await settled(ready)).toBe(false);
    faces[faces.length - 1].reject(new Error('bad font'));
    expect(await settled(ready)).toBe(true);
  });

  it('gives up after the wait when a face does not come', async () => {
    const { set } = fontSet();
    const ready = facesReady(set, 120);
    await vi.advanceTimersByTimeAsync(119);
    expect(await settled(ready)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled(ready)).toBe(true);
  });

  it('does not wait where there is no font set', async () => {
    expect(await settled(facesReady(null))).toBe(true);
  });
});
