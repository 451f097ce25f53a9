import { defineConfig } from 'vitest/config';

// The service's public site (links on the page) is the origin of the
// service's built-in root URL. The native build passes the address it
// compiles in; the default matches the CMake default.
const siteUrl = new URL(process.env.VYK_SERVICE_URL || 'https://orvan.example').origin;

// The development server injects its styles inline, which the page's
// Content-Security-Policy (own origin only) refuses: it serves the page
// without the policy. Builds keep it.
const devServerWithoutPolicy = {
  name: 'vyk-dev-server-without-policy',
  apply: 'serve' as const,
  transformIndexHtml: (html: string) => html.replace(/<meta\s+http-equiv="Content-Security-Policy"[^>]*>/, ''),
};

export default defineConfig({
  plugins: [devServerWithoutPolicy],
  // The shell serves dist/ from vyk://localhost/, so absolute paths work.
  base: '/',
  define: {
    __VYK_SITE_URL__: JSON.stringify(siteUrl),
  },
  esbuild: { jsx: 'automatic' },
  build: {
    target: ['es2022', 'chrome110', 'safari16'],
    cssTarget: ['chrome110', 'safari16'],
    modulePreload: false,
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'bridge/**/*.test.{ts,js}'],
    // A shared, busy machine can take seconds over a file's first render;
    // no test here measures speed. Set-up and clean-up hooks render and
    // unmount too, so they get the same guard.
    testTimeout: 120000,
    hookTimeout: 120000,
  },
});
