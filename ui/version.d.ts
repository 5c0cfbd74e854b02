// Set at build time from package.json, which is also where the desktop
// host's build reads its version.
declare const __VELDRANE_VERSION__: string;
