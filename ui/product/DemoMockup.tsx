import { useEffect, useRef } from 'react';
import {
  Code,
  Eye,
  Image,
  Link,
  List,
  Minus,
  Moon,
  Plus,
  Quote,
  Redo2,
  Search,
  Sparkle,
  Sun,
  Type,
  Undo2,
} from 'lucide-react';
import { demoFrame, type PointerTarget } from './demoScript';

const swatches = ['#a9781d', '#c5301f', '#bb6a13', '#1c7d6e', '#6536b8', '#a83d8f'];
const files = ['colors.md', 'type.md', 'voice.md', 'readme.md'];

// A miniature of the app in a tilted browser window, playing a short scene:
// the heading is typed, a phrase turned bold, a word coloured, the Raw lens
// shown and the page turned dark. The loop writes to the DOM directly and
// only when something changed, so React renders the mock-up once.
export function DemoMockup() {
  const win = useRef<HTMLDivElement>(null);
  const main = useRef<HTMLDivElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const pointer = useRef<SVGSVGElement>(null);
  const phrase = useRef<HTMLSpanElement>(null);
  const bold = useRef<HTMLSpanElement>(null);
  const color = useRef<HTMLSpanElement>(null);
  const swatch = useRef<HTMLSpanElement>(null);
  const theme = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    const parts = {
      win: win.current,
      main: main.current,
      heading: heading.current,
      pointer: pointer.current,
      phrase: phrase.current,
      bold: bold.current,
      color: color.current,
      swatch: swatch.current,
      theme: theme.current,
    };
    if (!window.matchMedia('(prefers-reduced-motion:no-preference)').matches) return;
    if (Object.values(parts).some((part) => part === null)) return;
    const p = parts as { [K in keyof typeof parts]: NonNullable<(typeof parts)[K]> };
    const targets: Record<PointerTarget, HTMLElement> = {
      phrase: p.phrase,
      bold: p.bold,
      color: p.color,
      swatch: p.swatch,
      theme: p.theme,
    };

    let start: number | null = null;
    let frame = 0;
    let lastHeading: string | null = null;
    let lastClasses = '';
    let lastTarget: PointerTarget | null = null;

    const moveTo = (target: PointerTarget) => {
      const box = targets[target].getBoundingClientRect();
      const origin = p.main.getBoundingClientRect();
      // The window is tilted in perspective; measure in its own scale.
      const scale = p.main.offsetWidth ? origin.width / p.main.offsetWidth : 1;
      const x = (box.left + box.width / 2 - origin.left) / scale;
      const y = (box.top + box.height / 2 - origin.top) / scale;
      p.pointer.style.transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px)`;
    };

    const tick = (now: number) => {
      start ??= now;
      const elapsed = now - start;
      const f = demoFrame(elapsed);
      const t = elapsed % 14_000;
      if (f.heading !== lastHeading) {
        p.heading.textContent = f.heading;
        lastHeading = f.heading;
      }
      if (f.classes !== lastClasses) {
        p.win.className = f.classes;
        lastClasses = f.classes;
      }
      p.bold.classList.toggle('on', f.boldActive);
      p.bold.classList.toggle('is-flash', f.flash.bold);
      p.color.classList.toggle('on', f.colorActive);
      p.color.classList.toggle('is-flash', f.flash.color);
      p.theme.classList.toggle('is-flash', f.flash.theme);
      p.pointer.classList.toggle('is-click', f.click);
      if (t < 300) lastTarget = null;
      if (f.target && f.target !== lastTarget) {
        moveTo(f.target);
        lastTarget = f.target;
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <div className="demo" aria-hidden="true">
      <div className="browser" ref={win}>
        <div className="b-bar">
          <span className="wd" style={{ background: '#e0685b' }} />
          <span className="wd" style={{ background: '#e3c062' }} />
          <span className="wd" style={{ background: '#6cbf6c' }} />
          <span className="b-url">veldrane · type.md</span>
        </div>
        <div className="mini">
          <div className="m-rail">
            <img className="m-brand" src="/veldrane-logo-text.png" alt="" />
            <div className="m-add">
              <Plus />
              Add document
            </div>
            <div className="m-search">
              <Search />
              Filter files…
            </div>
            <div className="m-grp">new-branding</div>
            {files.map((name) => (
              <div key={name} className={name === 'type.md' ? 'm-file on' : 'm-file'}>
                <span className="m-dot" />
                {name}
              </div>
            ))}
            <div className="m-foot">
              <span className="m-fdot" />
              About &amp; help
              <span className="m-ver">v1.0</span>
            </div>
          </div>
          <div className="m-main" ref={main}>
            <div className="m-top">
              <div>
                <div className="m-title">type.md</div>
                <div className="m-stats">new-branding · 214 words · 1 min read</div>
              </div>
              <div className="m-lens">
                <span className="m-glide" />
                <span className="m-seg">
                  <Eye />
                  Visual
                </span>
                <span className="m-seg">
                  <Code />
                  Raw
                </span>
              </div>
            </div>
            <div className="m-tools">
              <span className="m-tool">
                <Undo2 />
              </span>
              <span className="m-tool">
                <Redo2 />
              </span>
              <span className="m-div" />
              <span className="m-tool m-style">
                <Type />
                Normal
              </span>
              <span className="m-div" />
              <span className="m-tool m-b" ref={bold}>
                B
              </span>
              <span className="m-tool m-i">I</span>
              <span className="m-tool m-code">&lt;&gt;</span>
              <span className="m-colorwrap">
                <span className="m-tool m-color" ref={color}>
                  <span className="m-ca">A</span>
                  <span className="m-cbar" />
                </span>
                <span className="m-colorpop">
                  {swatches.map((value, i) => (
                    <span
                      key={value}
                      className={i === 1 ? 'm-sw m-red' : 'm-sw'}
                      style={{ background: value }}
                      ref={i === 1 ? swatch : undefined}
                    />
                  ))}
                </span>
              </span>
              <span className="m-tool">
                <List />
              </span>
              <span className="m-tool">
                <Quote />
              </span>
              <span className="m-tool">
                <Minus />
              </span>
              <span className="m-div" />
              <span className="m-tool">
                <Link />
              </span>
              <span className="m-tool">
                <Image />
              </span>
              <span className="m-div" />
              <span className="m-tool m-theme" ref={theme}>
                <Moon className="m-moon" />
                <Sun className="m-sun" />
              </span>
              <span className="m-actions">
                <Sparkle />
                Actions
              </span>
            </div>
            <div className="m-stage">
              <div className="m-doc">
                <h3 className="m-h1">
                  <span ref={heading} />
                  <span className="m-caret" />
                </h3>
                <div className="m-body">
                  <p className="m-lead">The typographic system for the new brand.</p>
                  <p>
                    We pair a{' '}
                    <span className="m-phrase" ref={phrase}>
                      serif display
                    </span>{' '}
                    face for headlines with a clean grotesque for body copy. Keep line length comfortable and
                    let the page breathe.
                  </p>
                  <h4 className="m-h2">Principles</h4>
                  <ul>
                    <li>Generous whitespace over density</li>
                    <li>
                      One accent color, used <span className="m-tag">sparingly</span>
                    </li>
                    <li>Hierarchy through size, not decoration</li>
                  </ul>
                  <blockquote>Good type is invisible; it simply lets the words speak.</blockquote>
                </div>
              </div>
              <div className="m-raw">
                <div>
                  <i>#</i> <b>Type &amp; Voice</b>
                </div>
                <div>The typographic system for the new brand.</div>
                <div>
                  We pair a <i>**</i>serif display<i>**</i> face for headlines with a clean grotesque for body
                  copy.
                </div>
                <div>
                  <i>##</i> <b>Principles</b>
                </div>
                <div>
                  <i>-</i> Generous whitespace over density
                </div>
                <div>
                  <i>-</i> One accent color, used <i>`</i>sparingly<i>`</i>
                </div>
                <div>
                  <i>-</i> Hierarchy through size, not decoration
                </div>
                <div>
                  <i>&gt;</i> <i>“</i>Good type is invisible; it simply lets the words speak.<i>”</i>
                  <span className="m-rcaret" />
                </div>
              </div>
            </div>
            <svg className="m-pointer" ref={pointer} width="22" height="22" viewBox="0 0 24 24">
              <path
                d="M4 2.5v17.2l4.6-4.3 3 6.6 2.9-1.3-3-6.5 6.4-.4Z"
                fill="#fff"
                stroke="#14110c"
                strokeWidth="1.4"
                strokeLinejoin="round"
              />
            </svg>
          </div>
        </div>
      </div>
    </div>
  );
}
