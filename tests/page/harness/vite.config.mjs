// Builds the caption bar harness; run with the page's own Vite from ui/.
export default {
  base: "/harness/",
  publicDir: false,
  logLevel: "warn",
  build: { modulePreload: { polyfill: false }, cssMinify: false, reportCompressedSize: false },
};
