import { useState } from 'react';
import { ChevronLeftIcon, CloseIcon } from './icons';
import { backdropPress, useEscape } from './dismiss';
import { makerName, makerSite } from './maker';
import { isDesktopHost } from '../workspace/host';

// The build's version, the same the desktop host and its package carry.
const appVersion = typeof __VELDRANE_VERSION__ === 'string' ? __VELDRANE_VERSION__ : '';

interface AboutDialogProps {
  open: boolean;
  onClose: () => void;
  onOpenHelp: () => void;
}

const acknowledgements: ReadonlyArray<[string, string]> = [
  ['marked', 'MIT · Markdown → HTML'],
  ['Turndown', 'MIT · HTML → Markdown'],
  ['turndown-plugin-gfm', 'MIT · GFM tables & tasks'],
  ['mammoth.js', 'BSD-2-Clause · .docx → HTML'],
  ['Manrope & Playfair Display', 'SIL Open Font License'],
];

export function LabLink() {
  return (
    <a className="lab-link" href={makerSite} target="_blank" rel="noopener">
      <b>{makerName}</b>
    </a>
  );
}

export function AboutDialog({ open, onClose, onOpenHelp }: AboutDialogProps) {
  useEscape(open, onClose);
  // The card is made anew at every opening, so it always opens on its main view.
  return open ? <AboutCard onClose={onClose} onOpenHelp={onOpenHelp} /> : null;
}

function AboutCard({ onClose, onOpenHelp }: Omit<AboutDialogProps, 'open'>) {
  const [showAcks, setShowAcks] = useState(false);
  return (
    <div className="about-scrim" onMouseDown={backdropPress(onClose)}>
      <div className="about-card" role="dialog" aria-modal="true" aria-label="About Veldrane">
        <button type="button" className="about-x" aria-label="Close" onClick={onClose}>
          <CloseIcon />
        </button>
        {showAcks ? (
          <div className="about-acks">
            <button type="button" className="acks-back" onClick={() => setShowAcks(false)}>
              <ChevronLeftIcon />
              Back
            </button>
            <div className="acks-title">Acknowledgements</div>
            <p className="acks-intro">Veldrane is free, and built with these open-source projects:</p>
            <ul className="acks-list">
              {acknowledgements.map(([name, licence]) => (
                <li key={name}>
                  <span className="an">{name}</span>
                  <span className="al">{licence}</span>
                </li>
              ))}
            </ul>
            <p className="acks-note">
              Each library is used under its own license, and copyrights remain with their authors.
            </p>
          </div>
        ) : (
          <div className="about-main">
            <img className="about-logo" src="/veldrane-doc.png" alt="" />
            <div className="about-name">Veldrane</div>
            <div className="about-sub">
              Version {appVersion} · an <LabLink /> tool
            </div>
            <p className="about-desc">
              A local-first Markdown reader and editor. Your files never leave your device.{' '}
              {isDesktopHost()
                ? 'Everything is read, edited, and saved right here in this app, on this computer.'
                : 'Everything is read, edited, and saved right here in the web-app.'}{' '}
              Unsaved work is kept on this computer until you save or discard it.
            </p>
            <div className="about-links">
              <button
                type="button"
                onClick={() => {
                  onClose();
                  onOpenHelp();
                }}
              >
                FAQ
              </button>
              <a href={`${makerSite}/privacy`} target="_blank" rel="noopener">
                Privacy
              </a>
              <a href={`${makerSite}/legal`} target="_blank" rel="noopener">
                Terms
              </a>
              <button type="button" onClick={() => setShowAcks(true)}>
                Acknowledgements
              </button>
            </div>
            <div className="about-foot">
              Made with care by{' '}
              <a className="lab-link" href={makerSite} target="_blank" rel="noopener">
                {makerName}
              </a>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
