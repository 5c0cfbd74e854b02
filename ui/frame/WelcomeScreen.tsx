import { DocumentIcon, FolderIcon } from './icons';

interface WelcomeScreenProps {
  onOpenFile: () => void;
  onOpenFolder: () => void;
}

export function WelcomeScreen({ onOpenFile, onOpenFolder }: WelcomeScreenProps) {
  return (
    <div className="welcome">
      <div className="inner">
        <img
          src="/veldrane-doc.png"
          alt=""
          width={208}
          height={208}
          style={{ objectFit: 'contain', filter: 'drop-shadow(0 10px 26px rgba(0,0,0,0.5))' }}
        />
        <h1>Your markdown, two ways.</h1>
        <p>
          Open a file or folder, start a new doc, or import and convert. Edit it live in the rendered{' '}
          <b>Visual</b> view or the <b>Raw</b> source. Drag files in anywhere, or press <kbd>⌘O</kbd>.
        </p>
        <div className="openrow" style={{ maxWidth: 320, margin: '0 auto' }}>
          <button type="button" className="open-btn primary" onClick={onOpenFile}>
            <DocumentIcon />
            Open file
          </button>
          <button type="button" className="open-btn ghost" onClick={onOpenFolder}>
            <FolderIcon />
            Folder
          </button>
        </div>
      </div>
    </div>
  );
}
