import { defineConfig } from "vite";

// JSX goes through esbuild's automatic runtime; no React plugin is needed.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    // The logo must stay a file of its own: the shell serves exactly what is built.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{js,jsx}"],
  },
});
