// Error reports sent to the native side. A report's own failure is ignored
// and never reported again.

export interface ErrorReport {
  message: string;
  detail: string;
}

interface ErrorLike {
  message?: unknown;
  stack?: unknown;
}

function stackOf(value: unknown): string {
  const stack = value && typeof value === 'object' ? (value as ErrorLike).stack : undefined;
  return typeof stack === 'string' ? stack : '';
}

export function uncaughtReport(ev: {
  message: string;
  filename: string;
  lineno: number;
  colno: number;
  error: unknown;
}): ErrorReport {
  return {
    message: `uncaught: ${ev.message}`,
    detail: `${ev.filename}:${ev.lineno}:${ev.colno}\n${stackOf(ev.error)}`,
  };
}

export function rejectionReport(reason: unknown): ErrorReport {
  const message =
    reason && typeof reason === 'object' && (reason as ErrorLike).message !== undefined
      ? String((reason as ErrorLike).message)
      : String(reason);
  return { message: `unhandled rejection: ${message}`, detail: stackOf(reason) };
}

export function renderErrorReport(error: unknown, componentStack: string | null | undefined): ErrorReport {
  const message =
    error && typeof error === 'object' && (error as ErrorLike).message !== undefined
      ? String((error as ErrorLike).message)
      : String(error);
  return {
    message: `render error: ${message}`,
    detail: `${stackOf(error)}\ncomponent stack:${componentStack ?? ''}`,
  };
}

export function sendReport(send: (message: string, detail: string) => Promise<unknown>, report: ErrorReport): void {
  try {
    send(report.message, report.detail).catch(() => {});
  } catch {
    // A report that cannot even be started is dropped too.
  }
}

export function installErrorListeners(
  target: Window,
  send: (message: string, detail: string) => Promise<unknown>,
): void {
  target.addEventListener('error', (ev: ErrorEvent) => {
    sendReport(send, uncaughtReport(ev));
  });
  target.addEventListener('unhandledrejection', (ev: PromiseRejectionEvent) => {
    sendReport(send, rejectionReport(ev.reason));
  });
}
