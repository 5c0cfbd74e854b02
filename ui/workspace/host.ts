// Whether the page runs inside the desktop host, and the on-demand bridge
// client. The client chunk is only fetched once the host flag reads true, so
// the web app never loads it.

export interface HostBridgeGlobal {
  readonly isHost: boolean;
  invoke(command: string, args?: unknown, options?: HostInvokeOptions): Promise<unknown>;
}

export interface HostInvokeOptions {
  headers?: Record<string, string>;
}

declare global {
  interface Window {
    __VELDRANE__?: HostBridgeGlobal;
  }
}

export function isDesktopHost(): boolean {
  try {
    return window.__VELDRANE__?.isHost === true;
  } catch {
    return false;
  }
}

export type HostServices = typeof import('./host-bridge');

let services: Promise<HostServices> | null = null;

// Loaded once and kept: dialogs, files and paths all live in the one client
// module, so a single dynamic import serves the three at once.
export async function loadHostServices(): Promise<HostServices | null> {
  if (!isDesktopHost()) return null;
  services ??= import('./host-bridge').catch((error: unknown) => {
    services = null;
    throw error;
  });
  return services;
}
