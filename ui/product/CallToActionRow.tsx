import { useState, type MouseEvent } from 'react';
import { Download, Eye } from 'lucide-react';
import { linuxPackage } from './links';
import { AppleIcon, LinuxIcon, WindowsIcon } from './platform-icons';

const suppress = (event: MouseEvent) => event.preventDefault();

// "Open in browser" and the desktop download pop-up. The pop-up also shows
// while the pointer rests on it or keyboard focus is inside it; only its own
// button keeps it open.
export function CallToActionRow() {
  const [open, setOpen] = useState(false);
  return (
    <div className="cta-row">
      <a className="btn primary" href="/app">
        <Eye aria-hidden />
        Open in browser
      </a>
      <div className={open ? 'dl-menu is-open' : 'dl-menu'}>
        <button
          type="button"
          className="btn ghost"
          aria-haspopup="menu"
          aria-expanded={open}
          onClick={() => setOpen((was) => !was)}
        >
          <Download aria-hidden />
          Download for desktop
        </button>
        <div className="dl-pop" role="menu">
          <a className="dl-item" role="menuitem" href={linuxPackage} download>
            <LinuxIcon />
            <span className="name">Linux</span>
            <span className="meta">.deb · x86-64</span>
          </a>
          <a className="dl-item is-disabled" role="menuitem" aria-disabled="true" onClick={suppress}>
            <AppleIcon />
            <span className="name">macOS</span>
            <span className="meta">.dmg · soon</span>
          </a>
          <a className="dl-item is-disabled" role="menuitem" aria-disabled="true" onClick={suppress}>
            <WindowsIcon />
            <span className="name">Windows</span>
            <span className="meta">.exe · soon</span>
          </a>
        </div>
      </div>
    </div>
  );
}
