import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Dashboard } from '../dashboard/Dashboard';
import { SAMPLE_SERVICE_STATE, SAMPLE_SNAPSHOT, SAMPLE_THERMAL } from '../lib/demo';
import type { SystemSnapshot } from '../lib/types';
import { installFakeBridge } from './fakeBridge';

// What a 5-s poll changes in the page: every mutation is named by where it
// happens (card, the reading's own label) and the element's first class.

let bridge: ReturnType<typeof installFakeBridge>;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
});
afterEach(() => {
  cleanup();
  bridge.remove();
  vi.useRealTimers();
});

function where(node: Node): string {
  const el = node instanceof Element ? node : node.parentElement!;
  const card = el.closest('[data-card-id]')?.getAttribute('data-card-id') ?? (el.closest('.vyk-net-top') ? 'network' : 'page');
  const owner = el.closest('.vyk-meter, .vyk-vitals__panel, .vyk-net-top__panel');
  const label = owner?.querySelector('.vyk-meter__label, .vyk-vitals__label, .vyk-net-top__label')?.textContent;
  const cls = (el.getAttribute('class') ?? el.tagName).split(' ');
  // The live chart's lines differ by their second class.
  const name = cls[0] === 'vyk-perf__line' ? cls[1] : cls[0];
  return [card, label, name].filter(Boolean).join(' ');
}

// Mutations grouped by React commit: a poll's changes should reach the page
// in one commit, so a renderer paints once per poll. The profiler's callback
// runs in each commit, after its DOM changes.
let onCommit = () => {};

function recordMutations() {
  const seen = new Set<string>();
  let changingCommits = 0;
  const observer = new MutationObserver(() => {});
  const take = () => {
    const records = observer.takeRecords();
    for (const m of records) seen.add(where(m.target));
    return records.length;
  };
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  onCommit = () => {
    if (take() > 0) changingCommits += 1;
  };
  return {
    stop: () => {
      onCommit = () => {};
      const late = take();
      observer.disconnect();
      return { nodes: [...seen].sort(), changingCommits, late };
    },
  };
}

// Answers every waiting call of `cmd`.
async function answerAll(cmd: string, value: unknown) {
  await act(async () => {
    for (const call of bridge.of(cmd).splice(0)) call.resolve(structuredClone(value));
    bridge.calls.splice(0, bridge.calls.length, ...bridge.calls.filter((c) => c.cmd !== cmd));
  });
}

// One poll period: the timers fire, then the polls are answered.
async function poll(snapshot: SystemSnapshot) {
  await act(async () => {
    vi.advanceTimersByTime(5000);
  });
  await answerAll('get_rig_health', snapshot);
  await answerAll('get_thermal_status', SAMPLE_THERMAL);
  await answerAll('get_service_state', SAMPLE_SERVICE_STATE);
}

function withReading(path: string, value: number): SystemSnapshot {
  const s = structuredClone(SAMPLE_SNAPSHOT) as unknown as Record<string, unknown>;
  const keys = path.split('.');
  const last = keys.pop()!;
  (keys.reduce((o, k) => o[k] as Record<string, unknown>, s) as Record<string, unknown>)[last] = value;
  return s as unknown as SystemSnapshot;
}

async function showDashboard() {
  render(
    <Profiler id="dashboard" onRender={() => onCommit()}>
      <Dashboard demo={false} />
    </Profiler>,
  );
  await answerAll('get_dashboard_layout', { order: [], hidden: [] });
  await answerAll('get_care_status', { preinstallHours: 0 });
  await answerAll('get_rig_health', SAMPLE_SNAPSHOT);
  await answerAll('get_thermal_status', SAMPLE_THERMAL);
  await answerAll('get_service_state', SAMPLE_SERVICE_STATE);
}

describe('a dashboard poll touches only what changed', () => {
  // Each case: the reading that moves (between two values on alternate
  // polls) and every node such a poll may change. The polls before the
  // recorded one fill every history and the live chart (60 samples).
  it.each([
    ['same answer', null, []],
    [
      'CPU use',
      ['cpuUsage.currentPct', 35, 37],
      [
        'perf vyk-perf__line--cpu',
        'util CPU vyk-meter__fill',
        'util CPU vyk-meter__lead-dot',
        'util CPU vyk-meter__spark-area',
        'util CPU vyk-meter__spark-line',
        'util CPU vyk-meter__value',
        'vitals CPU vyk-vitals__sub-v',
      ],
    ],
    [
      'GPU temperature',
      ['gpuTemp.current', 66, 67],
      [
        'perf vyk-perf__line--temp',
        'vitals GPU vyk-vitals__spark-area',
        'vitals GPU vyk-vitals__spark-lead',
        'vitals GPU vyk-vitals__spark-line',
        'vitals GPU vyk-vitals__value',
      ],
    ],
    [
      'ping',
      ['netPingMs', 30, 31],
      ['network PING vyk-net-top__spark-area', 'network PING vyk-net-top__spark-lead', 'network PING vyk-net-top__spark-line', 'network PING vyk-net-top__value'],
    ],
  ] as const)('%s', async (_name, change, expected) => {
    const answer = (n: number) => (change ? withReading(change[0], n % 2 ? change[1] : change[2]) : SAMPLE_SNAPSHOT);
    await showDashboard();
    for (let n = 0; n < 62; n += 1) await poll(answer(n));

    const recorder = recordMutations();
    await poll(answer(62));
    const { nodes, changingCommits, late } = recorder.stop();

    expect(nodes).toEqual(expected);
    expect(changingCommits).toBe(expected.length > 0 ? 1 : 0);
    expect(late).toBe(0);
  });

  it('the day history refreshed with the same answer leaves its chart untouched', async () => {
    const history = {
      gpu_util: [{ day: '2026-12-01', min: 10, avg: 40, max: 90 }, { day: '2026-12-02', min: 12, avg: 42, max: 95 }],
    };
    await showDashboard();
    fireEvent.click(screen.getByRole('tab', { name: '30 DAYS' }));
    await answerAll('get_history_daily', history);
    expect(document.querySelector('.vyk-perf__svg path')).not.toBeNull();

    const recorder = recordMutations();
    await act(async () => {
      vi.advanceTimersByTime(60000);
    });
    await answerAll('get_history_daily', history);
    await answerAll('get_rig_health', SAMPLE_SNAPSHOT);
    await answerAll('get_thermal_status', SAMPLE_THERMAL);
    await answerAll('get_service_state', SAMPLE_SERVICE_STATE);
    expect(recorder.stop().nodes).toEqual([]);
  });
});
