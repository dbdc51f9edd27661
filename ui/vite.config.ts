import { defineConfig } from "vitest/config";

// The host embeds exactly three files: index.html, assets/index-<hash>.js and
// assets/index-<hash>.css, where <hash> is eight lower-case letters and digits.
const hashedName = "assets/index-[hash:8]";

export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  publicDir: false,
  // The page runs only in current system web views (WebView2, WebKitGTK). The
  // style sheet ships as written: no lowering of light-dark() or color-mix(), and
  // the prefixed appearance rules stay for older engines.
  build: {
    target: "es2022",
    cssTarget: ["chrome123", "safari18"],
    cssMinify: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        hashCharacters: "base36",
        entryFileNames: `${hashedName}.js`,
        chunkFileNames: `${hashedName}.js`,
        assetFileNames: `${hashedName}[extname]`,
      },
    },
  },
  test: {
    include: ["test/**/*.test.ts"],
    environment: "node",
  },
});
