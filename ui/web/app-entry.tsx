import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../frame/AppRoot';
import { ServiceWorkerRegistration } from './ServiceWorkerRegistration';

// The mount point is not #app: AppRoot renders #app itself.
const container = document.querySelector('.mount');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <ServiceWorkerRegistration />
      <AppRoot />
    </StrictMode>,
  );
}
