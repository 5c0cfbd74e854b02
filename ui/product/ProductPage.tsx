import type { FormEvent, ReactNode } from 'react';
import { AppSwitcher } from './AppSwitcher';
import { CallToActionRow } from './CallToActionRow';
import { DemoMockup } from './DemoMockup';
import { makerName, makerPages, makerSite, makerTagline, socialLink, sourceRepository } from './links';

interface Feature {
  kicker: string;
  lead: string;
  accent: string;
  text: ReactNode;
}

const features: Feature[] = [
  {
    kicker: 'Two lenses',
    lead: 'Always ',
    accent: 'in sync',
    text: 'Flip between the rendered Visual page and the Raw Markdown source. Edit in either, and changes flow both ways, so you write however you prefer.',
  },
  {
    kicker: 'Local-first',
    lead: 'Yours, and ',
    accent: 'private',
    text: 'Your files are read, edited, and saved entirely on your machine. No server, no account, no uploads, ever. What you write stays yours.',
  },
  {
    kicker: 'Import',
    lead: 'Convert to ',
    accent: 'Markdown',
    text: (
      <>
        Drop in a Word <b>.docx</b> or an <b>.html</b> file and Veldrane converts it to clean Markdown as a
        new copy, so your originals are never touched.
      </>
    ),
  },
  {
    kicker: 'Editing',
    lead: 'A real ',
    accent: 'writing toolbar',
    text: 'Headings, bold, italic, code, lists, task lists, quotes, links, text color, find-in-document, and a light or dark page, all a click away.',
  },
];

const questions: Array<[string, ReactNode]> = [
  [
    'Do I need to create an account or pay?',
    'No. Veldrane is free and open source. There is no account to create and nothing to sign up for.',
  ],
  [
    'Where are my files stored?',
    'On your own device. The app reads and saves your local files directly, through your browser or the desktop app. Nothing is uploaded, and nothing is tracked.',
  ],
  [
    "What's the difference between the browser and desktop versions?",
    'Very little. The browser version runs in Chrome or Edge and can open files and folders and save straight back to disk. The desktop app wraps the same experience in a native window of its own, installed from a package for Linux on x86-64.',
  ],
  [
    'What can I open and import?',
    <>
      <b>.md</b>, <b>.markdown</b>, <b>.mdx</b> and <b>.txt</b> files open directly.{' '}
      <b>Import &amp; convert</b> also turns <b>.docx</b> and <b>.html</b> files into Markdown; complex Word
      formatting may come out simpler.
    </>,
  ],
  [
    'Is it really open source?',
    <>
      Yes. The source is public on{' '}
      <a href={sourceRepository} target="_blank" rel="noopener">
        GitHub
      </a>
      : read it, build it, or contribute. A credit or a link back to{' '}
      <a href={makerSite} target="_blank" rel="noopener">
        {makerName}
      </a>{' '}
      is always appreciated.
    </>,
  ],
];

const ignoreSubmit = (event: FormEvent) => event.preventDefault();

// The product page at /splash: what Veldrane is, a way into the browser
// version and the desktop download, and a mock-up of the app at work.
export function ProductPage() {
  return (
    <main className="product">
      <div className="glow" aria-hidden="true" />
      <nav className="nav">
        <a className="maker" href={makerSite} target="_blank" rel="noopener">
          <img src="/splash/tarnwick-logo.png" alt={makerName} height={42} />
        </a>
        <span className="spacer" />
        <AppSwitcher />
      </nav>

      <header className="hero">
        <img className="hero-mark" src="/veldrane-doc.png" alt="" width={118} height={118} />
        <h1>
          Read &amp; write Markdown, <em>two ways.</em>
        </h1>
        <p className="hero-text">
          Veldrane is a free, open-source app that opens your local <b>.md</b> files in two lenses: a clean
          rendered <b>Visual</b> view and the <b>Raw</b> source. Edit in either, and your changes stay in
          sync. It runs entirely on your device, so nothing is ever uploaded.
        </p>
        <CallToActionRow />
        <ul className="trust">
          <li>Free &amp; open source</li>
          <li>100% local, no account</li>
          <li>Chrome, Edge &amp; Linux</li>
        </ul>
      </header>

      <DemoMockup />

      <section id="features" className="features">
        <h2>
          A calm home for your <em>Markdown.</em>
        </h2>
        <p className="section-text">
          Built for people who keep their notes, docs, and drafts as local Markdown files, and want a
          beautiful way to read and edit them.
        </p>
        <div className="feat-grid">
          {features.map((f) => (
            <article key={f.kicker} className="feat">
              <div className="kicker">{f.kicker}</div>
              <h3>
                {f.lead}
                <em>{f.accent}</em>
              </h3>
              <p>{f.text}</p>
            </article>
          ))}
        </div>
      </section>

      <section id="faq" className="questions">
        <h2>
          Questions, <em>answered.</em>
        </h2>
        <div className="faq-list">
          {questions.map(([q, a], i) => (
            <details key={q} className="faq" open={i === 0}>
              <summary>{q}</summary>
              <p>{a}</p>
            </details>
          ))}
        </div>
      </section>

      <section className="closer">
        <h2>Open your first document.</h2>
        <p>No setup, no account. Just your Markdown, two ways.</p>
        <CallToActionRow />
      </section>

      <footer className="maker-foot">
        <div className="mf-top">
          <div className="mf-id">
            <div className="mf-name">{makerName}</div>
            <div className="mf-tag">{makerTagline}</div>
          </div>
          <nav className="mf-links" aria-label={`${makerName} pages`}>
            {makerPages.map((page) => (
              <a key={page.label} href={page.href} target="_blank" rel="noopener">
                {page.label}
              </a>
            ))}
            <a href={socialLink.href} target="_blank" rel="noopener">
              {socialLink.label}
            </a>
          </nav>
        </div>
        <form className="newsletter" onSubmit={ignoreSubmit}>
          <p>Updates from the work, when they happen. Nothing else.</p>
          <div className="nl-row">
            <input type="email" aria-label="Email address" placeholder="you@example.com" />
            <button type="submit">SUBSCRIBE</button>
          </div>
        </form>
      </footer>
    </main>
  );
}
