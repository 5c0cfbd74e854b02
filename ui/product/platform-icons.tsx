// Small marks for the download entries: filled silhouettes at 16 × 16.
import type { SVGProps } from 'react';

const base: SVGProps<SVGSVGElement> = {
  width: 16,
  height: 16,
  viewBox: '0 0 24 24',
  fill: 'currentColor',
  'aria-hidden': true,
};

export function LinuxIcon() {
  return (
    <svg {...base}>
      <path d="M12 2c-2.6 0-4.2 2.1-4.2 4.8 0 1.6.3 2.8-.7 4.4C5.6 13.6 4 15.7 4 18c0 .9.4 1.5 1.2 1.8.9.4 1.4 1.2 2.3 1.6 1 .4 2-.1 2.6-.7.6-.1 1.3-.1 1.9-.1s1.3 0 1.9.1c.6.6 1.6 1.1 2.6.7.9-.4 1.4-1.2 2.3-1.6.8-.3 1.2-.9 1.2-1.8 0-2.3-1.6-4.4-3.1-6.8-1-1.6-.7-2.8-.7-4.4C16.2 4.1 14.6 2 12 2Z" />
      <ellipse cx="12" cy="14.6" rx="3.3" ry="4.4" fill="#000" opacity="0.55" />
      <path d="M10.4 8.2 12 9.4l1.6-1.2-1.6-.8Z" fill="#000" opacity="0.6" />
    </svg>
  );
}

export function AppleIcon() {
  return (
    <svg {...base}>
      <path d="M16.4 12.6c0-2.5 2-3.6 2.1-3.7-1.2-1.7-3-1.9-3.6-2-1.5-.2-3 .9-3.8.9s-2-.9-3.3-.8C6.1 7 4.5 8 3.6 9.6c-1.8 3.1-.5 7.8 1.3 10.3.9 1.2 1.9 2.6 3.2 2.6 1.3-.1 1.8-.8 3.3-.8s2 .8 3.3.8c1.4 0 2.2-1.3 3.1-2.5 1-1.4 1.4-2.8 1.4-2.9 0 0-2.8-1.1-2.8-4.5ZM14 5.2c.7-.8 1.2-2 1-3.2-1 0-2.2.7-3 1.5-.6.7-1.2 1.9-1 3.1 1.1.1 2.3-.6 3-1.4Z" />
    </svg>
  );
}

export function WindowsIcon() {
  return (
    <svg {...base}>
      <path d="M3 5.3 10.4 4.3v7.1H3ZM11.4 4.1 21 2.8v8.6h-9.6ZM3 12.5h7.4v7.2L3 18.7ZM11.4 12.5H21v8.7l-9.6-1.3Z" />
    </svg>
  );
}
