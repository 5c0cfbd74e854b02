import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../frame/AppRoot';
import { ServiceWorkerRegistration } from './ServiceWorkerRegistration';
import { facesReady } from './facesReady';

// The mount point is not #app: AppRoot renders #app itself.
const container = document.querySelector('.mount');
if (container) {
  const render = () =>
    createRoot(container).render(
      <StrictMode>
        <ServiceWorkerRegistration />
        <AppRoot />
      </StrictMode>,
    );
  void facesReady().then(render);
}
