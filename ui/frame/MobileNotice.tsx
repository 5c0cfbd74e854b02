interface MobileNoticeProps {
  onReadSingle: () => void;
  onContinue: () => void;
}

export function MobileNotice({ onReadSingle, onContinue }: MobileNoticeProps) {
  return (
    <div className="mobile-gate">
      <div className="mg-card">
        <img src="/veldrane-doc.png" alt="Veldrane" />
        <h2>Veldrane is built for desktop</h2>
        <p>
          Browsing a local folder, editing, and saving to disk use desktop browser features (Chrome or Edge on
          a computer). Everything stays on your device — nothing is ever uploaded.
        </p>
        <button type="button" className="mg-btn primary" onClick={onReadSingle}>
          Read a single file
        </button>
        <button type="button" className="mg-btn ghost" onClick={onContinue}>
          Continue anyway
        </button>
      </div>
    </div>
  );
}
