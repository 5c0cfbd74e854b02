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
  // Where the caret was when the edit was done, for a redo to put it back.
  caret?: [Node, number];
}

function exec(command: 'undo' | 'redo'): void {
  try {
    document.execCommand(command, false);
  } catch {
    // An engine without history leaves the document as it is.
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
    const group = this.last;
    if (!group || group.undone) {
      this.forget();
      return false;
    }
    this.run(() => {
      for (let i = 0; i < group.steps; i++) exec('undo');
      group.undo?.();
    });
    // The engine selects what its first command replaced (the marker);
    // typing on would replace it. The caret goes back after the characters
    // typed, where it was.
    if (group.steps > 0) {
      const selection = document.getSelection();
      if (selection && selection.rangeCount && !selection.isCollapsed) selection.collapseToEnd();
    }
    group.undone = true;
    return true;
  }

  redo(): boolean {
    const group = this.last;
    if (!group || !group.undone) {
      this.forget();
      return false;
    }
    this.run(() => {
      for (let i = 0; i < group.steps; i++) exec('redo');
      group.redo?.();
    });
    const caret = group.caret;
    if (caret && caret[0].isConnected) {
      try {
        document.getSelection()?.collapse(caret[0], caret[1]);
      } catch {
        // The caret stays where the engine put it.
      }
    }
    group.undone = false;
    return true;
  }
}
