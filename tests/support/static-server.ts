// Serves dist/ on 127.0.0.1 the way a static web host would: exact files,
// "/x" → "/x.html", "/x/" → "/x/index.html", else /404.html with status 404.
import { createServer, type Server } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.md': 'text/markdown; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
  server: Server;
}

async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

export async function serveStatic(
  dir = process.env.VELDRANE_DIST ?? resolve(import.meta.dirname, '../../dist'),
): Promise<StaticServer> {
  const root = resolve(dir);
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://localhost');
      let path = decodeURIComponent(url.pathname);
      const candidates = path.endsWith('/')
        ? [path + 'index.html']
        : [path, path + '.html', path + '/index.html'];
      let found: string | null = null;
      for (const c of candidates) {
        const full = normalize(join(root, c));
        if (full.startsWith(root) && (await isFile(full))) {
          found = full;
          path = c;
          break;
        }
      }
      const status = found ? 200 : 404;
      const file = found ?? join(root, '404.html');
      const body = await readFile(file);
      res.writeHead(status, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch (error) {
      res.writeHead(500).end(String(error));
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}`,
    server,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}
