import type { KeyboardEvent, MouseEvent, ReactNode, RefObject } from 'react';
import {
  CaseSensitive,
  ChevronDown,
  ChevronRight,
  ChevronUp,
  Regex,
  Replace,
  ReplaceAll,
  Search,
  WholeWord,
  X,
} from 'lucide-react';
import type { FindOptions } from './find';

interface FindBarProps {
  query: string;
  count: string;
  error: string;
  options: FindOptions;
  replaceOpen: boolean;
  replacement: string;
  inputRef: RefObject<HTMLInputElement | null>;
  replaceRef: RefObject<HTMLInputElement | null>;
  onQuery: (query: string) => void;
  onOptions: (options: FindOptions) => void;
  onReplacement: (text: string) => void;
  onToggleReplace: () => void;
  onStep: (step: 1 | -1) => void;
  onReplace: () => void;
  onReplaceAll: () => void;
  onClose: () => void;
}

const toggles: { key: keyof FindOptions; tip: string; letter: string; icon: ReactNode }[] = [
  { key: 'matchCase', tip: 'Match case', letter: 'c', icon: <CaseSensitive size={17} /> },
  { key: 'wholeWord', tip: 'Whole word', letter: 'w', icon: <WholeWord size={17} /> },
  { key: 'regex', tip: 'Regular expression', letter: 'r', icon: <Regex size={16} /> },
];

// The options and the replace buttons leave the focus in the field being
// typed in, so Enter goes on from there.
const keepFocus = (event: MouseEvent<HTMLButtonElement>) => event.preventDefault();

export function FindBar(props: FindBarProps) {
  const { query, count, error, options, replaceOpen, replacement, inputRef, replaceRef } = props;
  const toggle = (key: keyof FindOptions) => props.onOptions({ ...options, [key]: !options[key] });

  // Keys both fields share: Escape closes, Alt+C / Alt+W / Alt+R switch the
  // options. Each key handled is consumed.
  const common = (event: KeyboardEvent<HTMLInputElement>): boolean => {
    if (event.key === 'Escape') {
      props.onClose();
      return true;
    }
    if (event.altKey && !event.ctrlKey && !event.metaKey) {
      const found = toggles.find((t) => t.letter === event.key.toLowerCase());
      if (found) {
        toggle(found.key);
        return true;
      }
    }
    return false;
  };

  const onFindKey = (event: KeyboardEvent<HTMLInputElement>) => {
    let handled = common(event);
    if (!handled && event.key === 'Enter') {
      props.onStep(event.shiftKey ? -1 : 1);
      handled = true;
    }
    if (handled) event.preventDefault();
  };

  // Enter replaces the current occurrence and goes to the next; Ctrl/Cmd+Enter
  // (or Ctrl+Alt+Enter) replaces every one.
  const onReplaceKey = (event: KeyboardEvent<HTMLInputElement>) => {
    let handled = common(event);
    if (!handled && event.key === 'Enter') {
      if (event.ctrlKey || event.metaKey) props.onReplaceAll();
      else props.onReplace();
      handled = true;
    }
    if (handled) event.preventDefault();
  };

  return (
    <div className={`findbar${replaceOpen ? ' replacing' : ''}`} role="search">
      <button
        type="button"
        className="find-nav find-more"
        data-tip={replaceOpen ? 'Hide replace' : 'Replace (Ctrl+H)'}
        aria-label="Toggle replace"
        aria-expanded={replaceOpen}
        onClick={props.onToggleReplace}
      >
        {replaceOpen ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
      </button>
      <div className="find-rows">
        <div className="find-row">
          <Search size={15} aria-hidden="true" />
          <input
            ref={inputRef}
            value={query}
            placeholder="Find in document…"
            aria-label="Find"
            aria-invalid={error ? true : undefined}
            spellCheck={false}
            onChange={(event) => props.onQuery(event.currentTarget.value)}
            onKeyDown={onFindKey}
          />
          {toggles.map((t) => (
            <button
              key={t.key}
              type="button"
              className={`find-opt${options[t.key] ? ' on' : ''}`}
              data-tip={`${t.tip} (Alt+${t.letter.toUpperCase()})`}
              aria-label={t.tip}
              aria-pressed={options[t.key]}
              onMouseDown={keepFocus}
              onClick={() => toggle(t.key)}
            >
              {t.icon}
            </button>
          ))}
          <span className="find-count">{count}</span>
          <button
            type="button"
            className="find-nav"
            data-tip="Previous"
            aria-label="Previous match"
            onClick={() => props.onStep(-1)}
          >
            <ChevronUp size={16} />
          </button>
          <button
            type="button"
            className="find-nav"
            data-tip="Next"
            aria-label="Next match"
            onClick={() => props.onStep(1)}
          >
            <ChevronDown size={16} />
          </button>
          <button
            type="button"
            className="find-nav"
            data-tip="Close"
            aria-label="Close find"
            onClick={props.onClose}
          >
            <X size={16} />
          </button>
        </div>
        {replaceOpen ? (
          <div className="find-row">
            <Replace size={15} aria-hidden="true" />
            <input
              ref={replaceRef}
              value={replacement}
              placeholder={options.regex ? 'Replace with… ($1 for a group)' : 'Replace with…'}
              aria-label="Replace with"
              spellCheck={false}
              onChange={(event) => props.onReplacement(event.currentTarget.value)}
              onKeyDown={onReplaceKey}
            />
            <button
              type="button"
              className="find-act"
              data-tip="Replace (Enter)"
              aria-label="Replace"
              onMouseDown={keepFocus}
              onClick={props.onReplace}
            >
              <Replace size={15} />
              <span>Replace</span>
            </button>
            <button
              type="button"
              className="find-act"
              data-tip="Replace all (Ctrl+Enter)"
              aria-label="Replace all"
              onMouseDown={keepFocus}
              onClick={props.onReplaceAll}
            >
              <ReplaceAll size={15} />
              <span>All</span>
            </button>
          </div>
        ) : null}
        {error ? (
          <div className="find-error" role="alert">
            {error}
          </div>
        ) : null}
      </div>
    </div>
  );
}
