import { useEffect, useState } from 'react';
import { isDesktopHost, loadHostServices } from '../workspace/host';

// Placeholder frame: shows where the interface runs.
export function AppRoot() {
  const [where] = useState(() => (isDesktopHost() ? 'desktop' : 'browser'));
  const [bridge, setBridge] = useState('');

  useEffect(() => {
    let live = true;
    void loadHostServices().then((services) => {
      if (live && services) setBridge('bridge ready');
    });
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="welcome" data-host={where}>
      <h1>Veldrane</h1>
      <p>A local Markdown reader and editor.</p>
      <p className="where">
        Running in the {where}
        {bridge ? ` · ${bridge}` : ''}
      </p>
    </main>
  );
}
