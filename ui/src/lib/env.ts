// Module-wide facts fixed when the script runs: demo mode (no bridge) and the
// `preview` query parameter.
import { currentBridge } from './bridgeTypes';

export interface PageEnv {
  demo: boolean;
  preview: string | null;
}

export function readEnv(search: string, hasBridge: boolean): PageEnv {
  const preview = new URLSearchParams(search).get('preview');
  return { demo: !hasBridge, preview: preview === null ? null : preview };
}

export const pageEnv: PageEnv = readEnv(
  typeof location === 'undefined' ? '' : location.search,
  currentBridge() !== undefined,
);

export const SITE_URL: string = typeof __VYK_SITE_URL__ === 'string' ? __VYK_SITE_URL__ : 'https://orvan.example';
export const SITE_HOST: string = new URL(SITE_URL).host;
export const CONTACT_EMAIL = `support@${SITE_HOST}`;

// The system the program runs on, from the web view's user agent, for the
// texts that name it.
export function systemNameFrom(userAgent: string): 'Windows' | 'Linux' {
  return /\bWindows\b/.test(userAgent) ? 'Windows' : 'Linux';
}

export const SYSTEM_NAME = systemNameFrom(typeof navigator === 'undefined' ? '' : navigator.userAgent);

// The desktop shell that hosts the page, named in the sign-in footer.
export const SHELL_NAME = 'wxWidgets';
