import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../frame/AppRoot';
import { ServiceWorkerRegistration } from './ServiceWorkerRegistration';

const container = document.getElementById('app');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <ServiceWorkerRegistration />
      <AppRoot />
    </StrictMode>,
  );
}
