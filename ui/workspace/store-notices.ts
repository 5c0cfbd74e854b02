// The notices slice: the one passing notice (toast) and the one pending
// question. A question is plain data (title, message parts, button labels),
// never markup: the dialog shows every part as text.
import type { StoreApi } from 'zustand/vanilla';

export interface Toast {
  id: number;
  msg: string;
}

// A question's message: plain text, with names the dialog sets apart. The
// dialog shows every part as text, so a file or folder name is never read
// as markup, whatever it holds.
export type MessagePart = string | { file: string } | { folder: string };

export interface Confirmation {
  title: string;
  msg: MessagePart[];
  ok: string;
  cancel: string;
  // A third answer between the two, when the question has one.
  alt?: string;
}

export interface ConfirmOptions {
  title?: string | null;
  msg?: string | MessagePart[] | null;
  ok?: string | null;
  cancel?: string | null;
}

export type Choice = 'ok' | 'alt' | 'cancel';

export interface NoticesData {
  toast: Toast | null;
  confirm: Confirmation | null;
}

export interface NoticesActions {
  showToast(msg: string): void;
  clearToast(): void;
  askConfirm(options?: ConfirmOptions): Promise<boolean>;
  /** The same question with a third answer ("alt") between yes and no. */
  askChoice(options: ConfirmOptions & { alt: string }): Promise<Choice>;
  settleConfirm(answer: boolean | 'alt'): void;
}

export const initialNotices: NoticesData = { toast: null, confirm: null };

export function noticesSlice<S extends NoticesData>(set: StoreApi<S>['setState']): NoticesActions {
  let settlePending: ((answer: Choice) => void) | null = null;

  const ask = (options: ConfirmOptions, alt?: string) => {
    // The interface never asks twice at once; should it happen, the
    // earlier question counts as declined rather than hanging forever.
    settlePending?.('cancel');
    const confirm: Confirmation = {
      title: options.title ?? 'Are you sure?',
      msg: typeof options.msg === 'string' ? (options.msg ? [options.msg] : []) : (options.msg ?? []),
      ok: options.ok ?? 'OK',
      cancel: options.cancel ?? 'Cancel',
    };
    if (alt !== undefined) confirm.alt = alt;
    return new Promise<Choice>((resolve) => {
      settlePending = resolve;
      set({ confirm } as Partial<S>);
    });
  };

  return {
    showToast(msg) {
      set((s) => ({ toast: { id: (s.toast?.id ?? 0) + 1, msg } }) as Partial<S>);
    },
    clearToast: () => set({ toast: null } as Partial<S>),
    async askConfirm(options = {}) {
      return (await ask(options)) === 'ok';
    },
    askChoice(options) {
      return ask(options, options.alt);
    },
    settleConfirm(answer) {
      const settle = settlePending;
      settlePending = null;
      set({ confirm: null } as Partial<S>);
      settle?.(answer === 'alt' ? 'alt' : answer ? 'ok' : 'cancel');
    },
  };
}
