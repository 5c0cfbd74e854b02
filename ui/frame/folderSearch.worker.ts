// The folder search off the main thread. The worker keeps the files' texts
// between searches (the page sends only what changed), runs one search at a
// time and posts its hits as they come; a newer search or a stop ends the
// one running at its next pause.
import { announceReady } from '../workspace/app-worker';
import { runSearch, type SearchFile, type WorkerAnswer, type WorkerCall } from './folderSearchCore';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WorkerCall>) => void) | null;
  postMessage(message: WorkerAnswer): void;
};

let held = new Map<string, string>();
let latest = 0;

// A pause that lets the page's next message in without the delay a timer
// would add between slices.
const channel = new MessageChannel();
const waiting: (() => void)[] = [];
channel.port1.onmessage = () => waiting.shift()?.();
const pause = () =>
  new Promise<void>((ok) => {
    waiting.push(ok);
    channel.port2.postMessage(null);
  });

scope.onmessage = ({ data: call }) => {
  if (call.type === 'stop') {
    latest = 0;
    return;
  }
  if (call.type === 'hold') {
    for (const file of call.texts) held.set(file.id, file.text);
    return;
  }
  const { search, ids, texts } = call;
  latest = search;
  const sent = new Map(texts.map((file) => [file.id, file.text]));
  const next = new Map<string, string>();
  const files: SearchFile[] = ids.map((id) => {
    const text = sent.get(id) ?? held.get(id) ?? '';
    next.set(id, text);
    return { id, text };
  });
  held = next;
  void runSearch(
    { query: call.query, options: call.options, files },
    (message) => scope.postMessage({ ...message, search }),
    {
      pause: async () => {
        await pause();
        return latest === search;
      },
    },
  );
};

announceReady();
