import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ProductPage } from '../product/ProductPage';
import { ServiceWorkerRegistration } from './ServiceWorkerRegistration';

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <ServiceWorkerRegistration />
      <ProductPage />
    </StrictMode>,
  );
}
