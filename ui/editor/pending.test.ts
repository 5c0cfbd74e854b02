import { describe, expect, it, vi } from 'vitest';
import { flushPendingWriteBack, setPendingWriteBack } from './pending';

describe('pending write-back', () => {
  it('runs the registered write-back once, and nothing after it was cleared', () => {
    const fn = vi.fn();
    setPendingWriteBack(fn);
    flushPendingWriteBack();
    flushPendingWriteBack();
    expect(fn).toHaveBeenCalledTimes(1);
    setPendingWriteBack(fn);
    setPendingWriteBack(null);
    flushPendingWriteBack();
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
