import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ProductPage } from '../product/ProductPage';

const container = document.getElementById('app');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <ProductPage />
    </StrictMode>,
  );
}
