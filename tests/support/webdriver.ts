// A small W3C WebDriver client: just the commands the desktop tests use.
export class WebDriverError extends Error {}

export class WebDriverSession {
  constructor(
    readonly base: string,
    readonly id: string,
  ) {}

  static async create(base: string, capabilities: Record<string, unknown>): Promise<WebDriverSession> {
    const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new WebDriverSession(base, (value as { sessionId: string }).sessionId);
  }

  private call(method: string, path: string, body?: unknown): Promise<unknown> {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  navigate(url: string): Promise<unknown> {
    return this.call('POST', '/url', { url });
  }

  async url(): Promise<string> {
    return (await this.call('GET', '/url')) as string;
  }

  async title(): Promise<string> {
    return (await this.call('GET', '/title')) as string;
  }

  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call('POST', '/execute/sync', { script, args }) as Promise<T>;
  }

  // The script receives its completion callback as the last argument.
  executeAsync<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call('POST', '/execute/async', { script, args }) as Promise<T>;
  }

  async findElement(css: string): Promise<string> {
    const value = (await this.call('POST', '/element', { using: 'css selector', value: css })) as Record<
      string,
      string
    >;
    return Object.values(value)[0];
  }

  click(element: string): Promise<unknown> {
    return this.call('POST', `/element/${element}/click`, {});
  }

  // null switches back to the top-level browsing context.
  switchToFrame(element: string | null): Promise<unknown> {
    return this.call('POST', '/frame', {
      id: element === null ? null : { 'element-6066-11e4-a52e-4f735466cecf': element },
    });
  }

  async text(element: string): Promise<string> {
    return (await this.call('GET', `/element/${element}/text`)) as string;
  }

  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.call('GET', '/screenshot')) as string, 'base64');
  }

  setTimeouts(timeouts: { script?: number; pageLoad?: number; implicit?: number }): Promise<unknown> {
    return this.call('POST', '/timeouts', timeouts);
  }

  async waitFor<T>(script: string, timeoutMs = 10_000): Promise<T> {
    const start = Date.now();
    for (;;) {
      let value: T | undefined;
      try {
        value = await this.execute<T>(script);
      } catch (error) {
        // A page that is being reloaded or navigated has no frame to run in
        // for a moment; that is a state to wait out, not a failure.
        if (!/no such frame|unload/i.test(String(error)) || Date.now() - start > timeoutMs) throw error;
      }
      if (value) return value;
      if (Date.now() - start > timeoutMs) throw new WebDriverError(`timed out waiting for: ${script}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  delete(): Promise<unknown> {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }
}

async function request(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = (await response.json()) as { value: unknown };
  if (!response.ok) {
    const v = json.value as { error?: string; message?: string };
    throw new WebDriverError(`${method} ${path}: ${v?.error ?? response.status}: ${v?.message ?? ''}`);
  }
  return json.value;
}
