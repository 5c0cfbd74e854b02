import type { KeyboardEvent, RefObject } from 'react';
import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';

interface FindBarProps {
  query: string;
  count: string;
  inputRef: RefObject<HTMLInputElement | null>;
  onQuery: (query: string) => void;
  onStep: (step: 1 | -1) => void;
  onClose: () => void;
}

export function FindBar({ query, count, inputRef, onQuery, onStep, onClose }: FindBarProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      onStep(event.shiftKey ? -1 : 1);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  };
  return (
    <div className="findbar">
      <Search size={15} aria-hidden="true" />
      <input
        ref={inputRef}
        value={query}
        placeholder="Find in document…"
        spellCheck={false}
        onChange={(event) => onQuery(event.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <span className="find-count">{count}</span>
      <button
        type="button"
        className="find-nav"
        data-tip="Previous"
        aria-label="Previous match"
        onClick={() => onStep(-1)}
      >
        <ChevronUp size={16} />
      </button>
      <button
        type="button"
        className="find-nav"
        data-tip="Next"
        aria-label="Next match"
        onClick={() => onStep(1)}
      >
        <ChevronDown size={16} />
      </button>
      <button type="button" className="find-nav" data-tip="Close" aria-label="Close find" onClick={onClose}>
        <X size={16} />
      </button>
    </div>
  );
}
