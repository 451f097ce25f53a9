import { Component } from 'react';
import type { ErrorInfo, ReactNode } from 'react';
import { reportFrontendError } from '../lib/commands';
import { CONTACT_EMAIL } from '../lib/env';
import { renderErrorReport, sendReport } from '../lib/errorReports';

interface State {
  error: unknown;
  componentStack: string;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Replaces the whole page with the crash screen on a render error. Nothing
// resets it; the Reload button reloads the page.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: undefined, componentStack: '' };
  private caught = false;

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error ?? new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    this.caught = true;
    const componentStack = info.componentStack ?? '';
    this.setState({ componentStack });
    sendReport(reportFrontendError, renderErrorReport(error, componentStack));
  }

  render() {
    if (this.state.error === undefined && !this.caught) return this.props.children;
    return (
      <div className="vyk-crash">
        <div className="vyk-crash__inner">
          <div className="vyk-eyebrow">SOMETHING BROKE ON SCREEN</div>
          <h1 className="vyk-crash__title">VYK ZELT couldn't draw this page</h1>
          <p className="vyk-crash__body">
            Your settings and service history are safe — this is the window, not the app. VYK ZELT keeps watching your
            PC regardless.
          </p>
          <p className="vyk-crash__body">
            It has been reported automatically. If it keeps happening, send this to{' '}
            <a href={`mailto:${CONTACT_EMAIL}`}>{CONTACT_EMAIL}</a>:
          </p>
          <pre className="vyk-crash__detail">
            {messageOf(this.state.error)}
            {this.state.componentStack}
          </pre>
          <button type="button" className="vyk-crash__btn" onClick={() => window.location.reload()}>
            Reload
          </button>
        </div>
      </div>
    );
  }
}
