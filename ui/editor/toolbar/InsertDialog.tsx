import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import { Image as ImageIcon, Link as LinkIcon } from 'lucide-react';
import type { InsertKind } from '../commands/formatCommands';

interface InsertDialogProps {
  kind: InsertKind;
  initialLabel: string;
  onSubmit: (url: string, label: string) => void;
  onCancel: () => void;
}

// The file's name less its last extension: "chart.v2.png" → "chart.v2".
export function nameWithoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function InsertDialog({ kind, initialLabel, onSubmit, onCancel }: InsertDialogProps) {
  const [label, setLabel] = useState(initialLabel);
  const [url, setUrl] = useState('');
  const labelRef = useRef<HTMLInputElement>(null);
  const urlRef = useRef<HTMLInputElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const isLink = kind === 'link';

  // Focused as the dialog appears, so keys pressed right after the command
  // that opened it land in the dialog, not in the document.
  useLayoutEffect(() => {
    const first = isLink && initialLabel === '' ? labelRef.current : urlRef.current;
    first?.focus();
    // Only the first render decides where the caret starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') onCancel();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onCancel]);

  const submit = () => {
    const trimmed = url.trim();
    if (!trimmed) {
      urlRef.current?.focus();
      return;
    }
    onSubmit(trimmed, label.trim());
  };

  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      submit();
    }
  };

  const onFile = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result !== 'string') return;
      onSubmit(reader.result, label.trim() || nameWithoutExtension(file.name));
    };
    reader.readAsDataURL(file);
  };

  const onOverlayPress = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onCancel();
  };

  const labelText = isLink ? 'Link text' : 'Alt text';
  const urlText = isLink ? 'URL' : 'Image URL';
  const labelField = (
    <div className="dlg-field">
      <label className="dlg-label">{labelText}</label>
      <input
        ref={labelRef}
        className="dlg-input"
        aria-label={labelText}
        value={label}
        placeholder={isLink ? 'Text to display' : 'Describe the image'}
        onChange={(e) => setLabel(e.target.value)}
        onKeyDown={onFieldKey}
      />
    </div>
  );
  const urlField = (
    <div className="dlg-field">
      <label className="dlg-label">{urlText}</label>
      <input
        ref={urlRef}
        className="dlg-input"
        aria-label={urlText}
        inputMode="url"
        value={url}
        placeholder={isLink ? 'https://…' : 'https://… or path/to.png'}
        onChange={(e) => setUrl(e.target.value)}
        onKeyDown={onFieldKey}
      />
    </div>
  );

  return (
    <div className="dlg-overlay" onMouseDown={onOverlayPress}>
      <div className="dlg" role="dialog" aria-modal="true">
        <h3>
          {isLink ? <LinkIcon strokeWidth={1.8} size={18} /> : <ImageIcon strokeWidth={1.8} size={18} />}
          {isLink ? 'Insert link' : 'Insert image'}
        </h3>
        {isLink ? (
          <>
            {labelField}
            {urlField}
          </>
        ) : (
          <>
            {urlField}
            {labelField}
            <div className="dlg-or">or</div>
            <button
              type="button"
              className="dlg-btn ghost dlg-choose"
              onClick={() => fileRef.current?.click()}
            >
              <ImageIcon strokeWidth={1.8} size={16} />
              Choose from computer…
            </button>
            <input ref={fileRef} className="hide" type="file" accept="image/*" onChange={onFile} />
          </>
        )}
        <div className="dlg-actions">
          <button type="button" className="dlg-btn ghost" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="dlg-btn primary" onClick={submit}>
            {isLink ? 'Insert link' : 'Insert image'}
          </button>
        </div>
      </div>
    </div>
  );
}
