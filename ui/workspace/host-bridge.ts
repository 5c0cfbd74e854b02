// The host bridge client: a thin, typed wrapper over the raw call that the
// host injects. Blobs are turned into ArrayBuffers first: WebKit crashes the
// host process on a Blob request body.
import type { HostInvokeOptions } from './host';

export async function invoke<T = unknown>(
  command: string,
  args?: unknown,
  options?: HostInvokeOptions,
): Promise<T> {
  const bridge = window.__VELDRANE__;
  if (!bridge) throw new Error('The desktop host is not present');
  const payload = args instanceof Blob ? await args.arrayBuffer() : args;
  return (await bridge.invoke(command, payload, options)) as T;
}

export function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}
