// One undo step for an edit that takes the engine several commands (delete a
// marker, then make a heading), or that the engine cannot undo at all (a list
// item moved by hand). The engine's own undo stack keeps each command; the
// group remembers how many the last edit took, and an undo right after it
// (or a redo right after that undo) runs them all. Anything else the user
// does in between makes the group an ordinary part of the engine's history.
export interface EditGroup {
  // The engine commands the edit ran, undone and redone with it.
  steps: number;
  // What the engine cannot undo: done after the engine's undos, and again
  // after its redos.
  undo?: () => void;
  redo?: () => void;
  // Where the caret was before the edit and after it, for an undo and a
  // redo to put it back (the engines select what a command replaced, or put
  // the caret at a neighbouring block).
  before?: () => [Node, number] | null;
  caret?: () => [Node, number] | null;
  // Whether the engine's undos so far have given back the state before the
  // edit: the engines differ in how many steps they make of some commands
  // (WebKit merges a removal with the block command after it).
  restored?: () => boolean;
}

function exec(command: 'undo' | 'redo'): void {
  try {
    document.execCommand(command, false);
  } catch {
    // An engine without history leaves the document as it is.
  }
}

function placeCaret(where: (() => [Node, number] | null) | undefined): boolean {
  const at = where?.();
  if (!at || !at[0].isConnected) return false;
  const length = at[0].nodeType === Node.TEXT_NODE ? at[0].nodeValue!.length : at[0].childNodes.length;
  if (at[1] > length) return false;
  try {
    document.getSelection()?.collapse(at[0], at[1]);
    return true;
  } catch {
    // The caret stays where the engine put it.
    return false;
  }
}

export class EditGroups {
  private last: (EditGroup & { undone: boolean }) | null = null;
  private running = false;

  // Whether the edits in progress are the group's own (their input events
  // are no new edit of the user's).
  get busy(): boolean {
    return this.running;
  }

  // Runs an edit whose input events belong to it.
  run<T>(edit: () => T): T {
    const was = this.running;
    this.running = true;
    try {
      return edit();
    } finally {
      this.running = was;
    }
  }

  record(group: EditGroup): void {
    this.last = { ...group, undone: false };
  }

  forget(): void {
    if (!this.running) this.last = null;
  }

  // Whether the last thing done was the undo of a group: the key that made
  // it then does what it does without the rule (Enter after an undone fence
  // starts a new line).
  get justUndone(): boolean {
    return this.last?.undone === true;
  }

  // Undoes the last group when nothing came after it; false leaves the undo
  // to the engine.
  undo(): boolean {
    // One engine fires the input events of the commands run here too.
    if (this.running) return false;
    const group = this.last;
    if (!group || group.undone) {
      this.forget();
      return false;
    }
    this.run(() => {
      // WebKit keeps an extra step now and then (a block command may take
      // two); with a way to tell, the undos go on until the state is back,
      // a few past the count at most.
      const most = group.restored ? group.steps + 2 : group.steps;
      let undone = 0;
      while (undone < most) {
        exec('undo');
        undone++;
        if (group.restored?.()) break;
      }
      group.steps = undone;
      group.undo?.();
    });
    // Typing on would replace a selected marker: the caret goes back after
    // the characters typed, where it was.
    if (group.steps > 0 && !placeCaret(group.before)) {
      const selection = document.getSelection();
      if (selection && selection.rangeCount && !selection.isCollapsed) selection.collapseToEnd();
    }
    group.undone = true;
    return true;
  }

  redo(): boolean {
    if (this.running) return false;
    const group = this.last;
    if (!group || !group.undone) {
      this.forget();
      return false;
    }
    this.run(() => {
      for (let i = 0; i < group.steps; i++) exec('redo');
      group.redo?.();
    });
    placeCaret(group.caret);
    group.undone = false;
    return true;
  }
}
