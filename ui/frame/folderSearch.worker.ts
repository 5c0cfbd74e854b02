// The folder search off the main thread: one request, its hits posted as
// they come. The page ends the worker to cancel.
import { runSearch, type SearchMessage, type SearchRequest } from './folderSearch';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<SearchRequest>) => void) | null;
  postMessage(message: SearchMessage): void;
};

scope.onmessage = (event) => {
  void runSearch(event.data, (message) => scope.postMessage(message));
};
