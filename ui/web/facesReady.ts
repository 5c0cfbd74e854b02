// The first screen waits a moment for the latin faces the head preloads.
//
// Text laid out before its web face has arrived is set in the fallback
// chain meanwhile (the metric-matched face, then the system families), and
// the desktop engine resolves that chain anew through the system's font
// configuration for every size and weight on the screen: some seventy
// lookups, each costing about two milliseconds, before the first frame. With
// the faces loaded first, none of those lookups happens. The faces are
// local (bundled, or in the offline cache), so the wait is a few
// milliseconds; on a slow first visit over the network the screen renders
// after WAIT_MS in the fallback faces and swaps when the web faces come.
export const FIRST_SCREEN_FACES = [
  '1em Manrope',
  '1em "Playfair Display"',
  'italic 1em "Playfair Display"',
  '1em Newsreader',
  'italic 1em Newsreader',
  '1em "JetBrains Mono"',
];

const WAIT_MS = 120;

export function facesReady(
  fonts: FontFaceSet | null = document.fonts ?? null,
  waitMs = WAIT_MS,
): Promise<void> {
  if (!fonts) return Promise.resolve();
  // A face that fails to load is simply not waited for.
  const loads = FIRST_SCREEN_FACES.map((face) => fonts.load(face).catch(() => undefined));
  return Promise.race([
    Promise.all(loads).then(() => undefined),
    new Promise<void>((r) => setTimeout(r, waitMs)),
  ]);
}
