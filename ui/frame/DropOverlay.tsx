import { DownloadIcon } from './icons';

export function DropOverlay({ show }: { show: boolean }) {
  if (!show) return null;
  return (
    <div className="drop-over">
      <div className="box">
        <DownloadIcon size={34} />
        <div className="dt">Drop markdown files to open</div>
      </div>
    </div>
  );
}
