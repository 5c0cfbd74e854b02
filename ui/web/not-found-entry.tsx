import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ServiceWorkerRegistration } from './ServiceWorkerRegistration';

// The not-found page is static markup; it only shares the worker registration
// with the other pages, mounted on an element of its own.
const holder = document.body.appendChild(document.createElement('div'));
holder.hidden = true;
createRoot(holder).render(
  <StrictMode>
    <ServiceWorkerRegistration />
  </StrictMode>,
);
