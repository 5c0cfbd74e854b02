import { useEffect, useState } from 'react';
import { Grip, Lock, X } from 'lucide-react';
import { makerName, makerPages, makerSite } from './links';

interface Tile {
  name: string;
  blurb: string;
  icon: string;
  href?: string;
  badge?: 'Here' | 'Soon';
}

const tiles: Tile[] = [
  { name: 'Veldrane', blurb: 'Markdown, two ways', icon: '/veldrane-doc.png', href: '/app', badge: 'Here' },
  { name: 'Tessel', blurb: 'Colour palettes', icon: '/splash/apps/tessel.png', href: `${makerSite}/tessel` },
  { name: 'Orrery', blurb: 'A calm planner', icon: '/splash/apps/orrery.png', href: `${makerSite}/orrery` },
  { name: 'Quire', blurb: 'Long-form reader', icon: '/splash/apps/quire.png', badge: 'Soon' },
  { name: 'Cairn', blurb: 'Reading lists', icon: '/splash/apps/cairn.png', badge: 'Soon' },
];

// Stops the page behind the panel from scrolling. The product page scrolls
// its own root rather than the body, so both are held and given back their
// previous values.
function holdScrolling(): () => void {
  const held = [document.body, document.querySelector<HTMLElement>('main.product')].filter(
    (el): el is HTMLElement => el !== null,
  );
  const before = held.map((el) => el.style.overflow);
  for (const el of held) el.style.overflow = 'hidden';
  return () => held.forEach((el, i) => (el.style.overflow = before[i]));
}

export function AppSwitcher() {
  const [open, setOpen] = useState(false);

  useEffect(() => {
    if (!open) return;
    const release = holdScrolling();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      release();
    };
  }, [open]);

  return (
    <div className="switcher">
      <button
        type="button"
        className="sw-btn"
        aria-label="App switcher"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <Grip aria-hidden />
      </button>
      {open ? (
        <>
          <button
            type="button"
            className="sw-backdrop"
            aria-label="Close app switcher"
            onClick={() => setOpen(false)}
          />
          <div className="sw-panel" role="menu">
            <div className="sw-head">
              <span>Tools from {makerName}</span>
              <button
                type="button"
                className="sw-close"
                aria-label="Close app switcher"
                onClick={() => setOpen(false)}
              >
                <X aria-hidden />
              </button>
            </div>
            <div className="sw-grid">
              {tiles.map((tile) => {
                const soon = tile.badge === 'Soon';
                const body = (
                  <>
                    <img src={tile.icon} alt="" width={56} height={56} />
                    <span className="sw-name">{tile.name}</span>
                    <span className="sw-blurb">{tile.blurb}</span>
                    {tile.badge ? (
                      <span className={soon ? 'sw-badge soon' : 'sw-badge'}>
                        {soon ? <Lock aria-hidden /> : null}
                        {tile.badge}
                      </span>
                    ) : null}
                  </>
                );
                return soon || !tile.href ? (
                  <span key={tile.name} className="sw-tile is-disabled" role="menuitem" aria-disabled="true">
                    {body}
                  </span>
                ) : (
                  <a
                    key={tile.name}
                    className={tile.badge === 'Here' ? 'sw-tile is-here' : 'sw-tile'}
                    role="menuitem"
                    href={tile.href}
                  >
                    {body}
                  </a>
                );
              })}
            </div>
            <div className="sw-links">
              {makerPages.map((page) => (
                <a key={page.label} href={page.href} target="_blank" rel="noopener">
                  {page.label}
                </a>
              ))}
            </div>
            <div className="sw-rights">© 2026 {makerName}. All rights reserved.</div>
          </div>
        </>
      ) : null}
    </div>
  );
}
