import { createRoot } from 'react-dom/client';
import { appTree } from './appTree';
import { facesReady } from './facesReady';

// The mount point is not #app: AppRoot renders #app itself. It already holds
// the first screen the build rendered; the first commit replaces it with the
// live one, which looks the same.
const container = document.querySelector('.mount');
if (container) {
  const render = () => createRoot(container).render(appTree());
  void facesReady().then(render);
}
