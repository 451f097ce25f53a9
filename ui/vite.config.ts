import { defineConfig } from 'vitest/config';

// The maker's public site (links on the page). The native build passes the
// same address it compiles in; the default matches the CMake default.
const siteUrl = process.env.VYK_SITE_URL || 'https://vyk-zelt.example';

export default defineConfig({
  // The shell serves dist/ from vyk://localhost/, so absolute paths work.
  base: '/',
  define: {
    __VYK_SITE_URL__: JSON.stringify(siteUrl.replace(/\/+$/, '')),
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
  },
});
