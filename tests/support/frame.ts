// The page holds a picture of its first screen, written in at build time and
// marked `data-first-screen`, until the application's first render replaces
// it. A test that is to act on the application waits for the live frame.
export const LIVE_FRAME = '#app:not([data-first-screen])';
