import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SystemSnapshot, ThermalStatus } from '../lib/types';
import { AssistantChat, REJECTED_ANSWER, applyChatEvent } from './AssistantChat';
import type { AssistantChatProps } from './AssistantChat';
import { parseBlock, splitBlocks } from './chatText';
import { buildVitals, historyFigures } from './vitals';

// A bridge whose calls wait for the test, with the page's channel type.
function installChatBridge() {
  const calls: { cmd: string; args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] =
    [];
  class Channel {
    id = 1;
    onmessage: (m: unknown) => void = () => {};
  }
  window.__VYK_BRIDGE__ = {
    Channel,
    invoke: vi.fn(
      (cmd: string, args: Record<string, unknown> = {}) =>
        new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
    ),
  } as never;
  const of = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  return {
    of,
    // Sends events over the channel of the n-th vitals_chat call.
    emit: (events: unknown[], n = 0) => {
      const channel = of('vitals_chat')[n].args.onEvent as Channel;
      for (const e of events) channel.onmessage(e);
    },
  };
}

const snapshot = {
  hostname: 'RIG',
  uptimeSeconds: 5400,
  vykZeltUptimeSeconds: 5400,
  cpuModel: 'cpu',
  ramTotalGb: 32,
  gpu: { vendor: 'nvidia', model: 'RTX', vramMb: 8192, driverVersion: null },
  gpuTemp: { current: 60, averageSession: 55, averageAllTime: 50, high: 70, low: 30 },
  cpuTemp: { current: null, averageSession: null, averageAllTime: null, high: null, low: null },
  gpuUsage: { currentPct: 40, averageSession: 40, averageAllTime: 40, high: 40, low: 40 },
  cpuUsage: { currentPct: 10, averageSession: 10, averageAllTime: 10, high: 10, low: 10 },
  ramUsedPct: 50,
  diskFreeGb: 100,
  diskTotalGb: 500,
  isThrottled: false,
  cpuFreqMhz: 4000,
  gpuClockMhz: 1800,
  memClockMhz: 7000,
  vramUsedMb: 1000,
  vramTotalMb: 8192,
  netUpKbps: 10,
  netDownKbps: 20,
  netPingMs: null,
  disks: [],
} satisfies SystemSnapshot;
const thermal: ThermalStatus = { available: true, hottestC: 84, throttleC: 83, throttling: true };

describe('chat text', () => {
  it.each([
    ['- a\n* b', [{ kind: 'ul', items: [[{ bold: false, text: 'a' }], [{ bold: false, text: 'b' }]] }]],
    ['- a\n* b\n', [{ kind: 'p', spans: [{ bold: false, text: '- a\n* b\n' }] }]],
    ['-a', [{ kind: 'p', spans: [{ bold: false, text: '-a' }] }]],
    ['****', [{ kind: 'p', spans: [{ bold: false, text: '****' }] }]],
    ['**a\nb**', [{ kind: 'p', spans: [{ bold: false, text: '**a\nb**' }] }]],
    [
      'x **hot** and **cool**',
      [
        {
          kind: 'p',
          spans: [
            { bold: false, text: 'x ' },
            { bold: true, text: 'hot' },
            { bold: false, text: ' and ' },
            { bold: true, text: 'cool' },
          ],
        },
      ],
    ],
    [
      'one\n\n\n  - **x** y',
      [
        { kind: 'p', spans: [{ bold: false, text: 'one' }] },
        { kind: 'ul', items: [[{ bold: true, text: 'x' }, { bold: false, text: ' y' }]] },
      ],
    ],
  ])('%j', (text, blocks) => {
    expect(splitBlocks(text).map(parseBlock)).toEqual(blocks);
  });
});

describe('vitals object', () => {
  const base = { health: snapshot, thermal: null, serviceHours: 12, serviceThreshold: null, figures: null };

  it('is empty without a snapshot, whatever else is known', () => {
    expect(buildVitals({ ...base, health: null, serviceThreshold: 5000, figures: { days: 3, cpuAvg: 1, cpuMax: 2 } })).toEqual(
      {},
    );
  });

  it('leaves out a null driver and a missing threshold, keeps null readings, ORs throttling', () => {
    const v = buildVitals({ ...base, thermal });
    expect('gpuDriverVersion' in v).toBe(false);
    expect('serviceThresholdHours' in v).toBe(false);
    expect(v).toMatchObject({ uptimeHours: 2, hoursSinceLastService: 12, cpuTempC: null, netPingMs: null, isThrottled: true });
    expect('historyDays' in v).toBe(false);
    const withDriver = buildVitals({ ...base, health: { ...snapshot, gpu: { ...snapshot.gpu, driverVersion: '' } } });
    expect(withDriver.gpuDriverVersion).toBe('');
    expect(withDriver.isThrottled).toBe(false);
  });

  it('30-day figures: only the series present, the longer length, one decimal', () => {
    const day = (avg: number, max: number) => ({ day: 'd', min: 0, avg, max, samples: 1 });
    const cpuOnly = historyFigures({ cpu_temp: [day(61.2, 70.04), day(61.3, 80.05)], gpu_temp: [] });
    expect(cpuOnly).toEqual({ days: 2, cpuAvg: 61.3, cpuMax: 80 });
    const v = buildVitals({ ...base, serviceThreshold: 5000, figures: cpuOnly });
    expect(v).toMatchObject({ history30CpuTempAvgC: 61.3, history30CpuTempMaxC: 80, historyDays: 2, serviceThresholdHours: 5000 });
    expect('history30GpuTempAvgC' in v).toBe(false);
    const both = historyFigures({ gpu_temp: Array(31).fill(day(50, 60)), cpu_temp: Array(30).fill(day(40, 45)) });
    expect(both?.days).toBe(31);
    expect(historyFigures({})).toBeNull();
  });
});

describe('applying stream events', () => {
  it.each([
    [['Hi', ' there', 'done'], 'Hi there'],
    [['error:X'], 'X'],
    [['a', 'error:X'], 'a'],
    [['done'], ''],
    [['error:X', 'b'], 'Xb'],
  ])('%j', (events, answer) => {
    let text = '';
    for (const e of events) {
      const event =
        e === 'done'
          ? { type: 'done' as const, remaining: null }
          : e.startsWith('error:')
            ? { type: 'error' as const, message: e.slice(6), quota: false }
            : { type: 'delta' as const, text: e };
      text = applyChatEvent(text, event) ?? text;
    }
    expect(text).toBe(answer);
  });
});

function props(extra: Partial<AssistantChatProps> = {}): AssistantChatProps {
  return { health: snapshot, thermal: null, serviceHours: 3, serviceThreshold: 5000, demo: false, ...extra };
}

describe('AssistantChat', () => {
  let bridge: ReturnType<typeof installChatBridge>;
  beforeEach(() => {
    bridge = installChatBridge();
  });
  afterEach(() => {
    cleanup();
    delete window.__VYK_BRIDGE__;
  });

  const ready = async (answer: unknown = { assistantReady: true }) => {
    await act(async () => bridge.of('vitals_chat_quota')[0].resolve(answer));
  };
  const input = () => screen.getByPlaceholderText('Is 78°C too hot?') as HTMLTextAreaElement;
  const sendButton = () => screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;
  const lastAnswer = () => {
    const all = document.querySelectorAll('.vyk-chat__msg--assistant');
    return all[all.length - 1];
  };
  const frame = async () => {
    await act(async () => new Promise((r) => setTimeout(r, 120)));
  };

  it.each([
    ['reject', 'soon'],
    [{ assistantReady: false }, 'soon'],
    [{ authenticated: true, remaining: null, subscribed: false, unavailable: true, unlimited: true }, 'chat'],
  ])('readiness %j shows the %s panel', async (answer, shown) => {
    render(<AssistantChat {...props()} />);
    expect(screen.getByLabelText('PC assistant — coming soon')).toBeTruthy();
    if (answer !== 'reject') await ready(answer);
    else await act(async () => bridge.of('vitals_chat_quota')[0].reject('down'));
    expect(screen.queryByLabelText('PC assistant') !== null).toBe(shown === 'chat');
    expect(bridge.of('vitals_chat_quota')).toHaveLength(1);
    expect(bridge.of('get_history_daily')[0].args).toEqual({ days: 30 });
  });

  it('streams deltas in order, settles on the answer, and sends the whole history next time', async () => {
    render(<AssistantChat {...props()} />);
    await ready();
    fireEvent.click(screen.getByText('Are my temps healthy?'));
    expect(input().disabled).toBe(true);
    expect(sendButton().textContent).toBe('…');
    expect(screen.getByLabelText('Thinking')).toBeTruthy();
    const call = bridge.of('vitals_chat')[0];
    expect(call.args.messages).toEqual([{ role: 'user', content: 'Are my temps healthy?' }]);
    expect(call.args.vitals).toMatchObject({ hostname: 'RIG', serviceThresholdHours: 5000, hoursSinceLastService: 3 });
    act(() => bridge.emit([{ type: 'delta', text: 'Fine: ' }, { type: 'delta', text: '**60' }]));
    act(() => bridge.emit([{ type: 'delta', text: '°C**' }, { type: 'done', remaining: 4 }]));
    await frame();
    expect(lastAnswer().innerHTML).toBe('<p class="vyk-chat__p">Fine: <strong>60°C</strong></p>');
    // "done" ends nothing: only the settling of the call does.
    expect(input().disabled).toBe(true);
    await act(async () => call.resolve(null));
    expect(input().disabled).toBe(false);
    expect(sendButton().textContent).toBe('→');

    fireEvent.change(input(), { target: { value: '  and now?  ' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(bridge.of('vitals_chat')[1].args.messages).toEqual([
      { role: 'user', content: 'Are my temps healthy?' },
      { role: 'assistant', content: 'Fine: **60°C**' },
      { role: 'user', content: 'and now?' },
    ]);
  });

  it('an error shows its message only on an empty answer; a rejection fills an empty answer', async () => {
    render(<AssistantChat {...props()} />);
    await ready();
    fireEvent.click(screen.getByText("What's limiting my performance?"));
    act(() => bridge.emit([{ type: 'error', message: 'The answer was cut off. Try again.', quota: false }]));
    await act(async () => bridge.of('vitals_chat')[0].resolve(null));
    expect(lastAnswer().textContent).toBe('The answer was cut off. Try again.');

    fireEvent.change(input(), { target: { value: 'q2' } });
    fireEvent.submit(input().form!);
    act(() => bridge.emit([{ type: 'delta', text: 'partial' }, { type: 'error', message: 'nope', quota: false }], 1));
    await act(async () => bridge.of('vitals_chat')[1].resolve(null));
    expect(lastAnswer().textContent).toBe('partial');

    fireEvent.change(input(), { target: { value: 'q3' } });
    fireEvent.submit(input().form!);
    await act(async () => bridge.of('vitals_chat')[2].reject('bridge gone'));
    expect(lastAnswer().textContent).toBe(REJECTED_ANSWER);
  });

  it('sends nothing while answering, for blank text, or on Shift+Enter', async () => {
    render(<AssistantChat {...props()} />);
    await ready();
    fireEvent.change(input(), { target: { value: '   ' } });
    expect(sendButton().disabled).toBe(true);
    expect(fireEvent.keyDown(input(), { key: 'Enter' })).toBe(false); // no line feed inserted
    expect(fireEvent.keyDown(input(), { key: 'Enter', shiftKey: true })).toBe(true);
    expect(bridge.of('vitals_chat')).toHaveLength(0);

    fireEvent.change(input(), { target: { value: 'typed' } });
    fireEvent.click(screen.getByText('Is my PC due a service?'));
    expect(input().value).toBe('');
    fireEvent.change(input(), { target: { value: 'second' } });
    fireEvent.keyDown(input(), { key: 'Enter', ctrlKey: true });
    fireEvent.submit(input().form!);
    expect(bridge.of('vitals_chat')).toHaveLength(1);
  });

  it('an answer that ends with "done" and no text keeps the typing indicator and is sent back empty', async () => {
    render(<AssistantChat {...props()} />);
    await ready();
    fireEvent.click(screen.getByText('Are my temps healthy?'));
    act(() => bridge.emit([{ type: 'done', remaining: null }]));
    await act(async () => bridge.of('vitals_chat')[0].resolve(null));
    expect(screen.getByLabelText('Thinking')).toBeTruthy();
    fireEvent.change(input(), { target: { value: 'hello?' } });
    fireEvent.submit(input().form!);
    expect((bridge.of('vitals_chat')[1].args.messages as unknown[])[1]).toEqual({ role: 'assistant', content: '' });
  });

  it('events after unmount change nothing and throw nothing', async () => {
    const { unmount } = render(<AssistantChat {...props()} />);
    await ready();
    fireEvent.click(screen.getByText('Are my temps healthy?'));
    unmount();
    act(() => bridge.emit([{ type: 'delta', text: 'late' }]));
    await act(async () => bridge.of('vitals_chat')[0].resolve(null));
    await frame();
  });

  it('markup in an answer is shown as text, never taken as HTML', async () => {
    render(<AssistantChat {...props()} />);
    await ready();
    fireEvent.click(screen.getByText('Are my temps healthy?'));
    act(() => bridge.emit([{ type: 'delta', text: '<img src=x onerror=alert(1)>' }]));
    await act(async () => bridge.of('vitals_chat')[0].resolve(null));
    expect(lastAnswer().querySelector('img')).toBeNull();
    expect(lastAnswer().textContent).toBe('<img src=x onerror=alert(1)>');
  });

  it('a question before the first snapshot goes with an empty vitals object', async () => {
    render(<AssistantChat {...props({ health: null })} />);
    await ready();
    await act(async () => bridge.of('get_history_daily')[0].resolve({ cpu_temp: [{ day: 'd', min: 1, avg: 2, max: 3, samples: 1 }] }));
    fireEvent.click(screen.getByText('Are my temps healthy?'));
    expect(bridge.of('vitals_chat')[0].args.vitals).toEqual({});
  });
});
