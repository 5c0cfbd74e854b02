import { useEffect, useState } from 'react';
import { useWorkspace } from '../workspace/useWorkspace';

export const toastMs = 1900;

// The one-line notice. Each new toast record shows the bar again for a full
// 1900 ms; hiding only drops the `show` class so the text fades out in place.
export function ToastNotice() {
  const toast = useWorkspace((s) => s.toast);
  const [visible, setVisible] = useState(false);

  useEffect(() => {
    if (!toast) return;
    setVisible(true);
    const timer = setTimeout(() => setVisible(false), toastMs);
    return () => clearTimeout(timer);
  }, [toast]);

  return (
    <div className={visible ? 'hint show' : 'hint'} role="status">
      <span className="dot" />
      {toast?.msg ?? ''}
    </div>
  );
}
