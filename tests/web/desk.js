// Starts the bureau simulator and `zdgxhl serve` on loopback for one test
// file, each in a fresh folder, and ends them afterwards. The built programs
// come from ZDGXHL_BUILD (default build/default of the source tree).
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const build = path.resolve(root, process.env.ZDGXHL_BUILD || 'build/default');
const artifacts = path.resolve(__dirname, process.env.ZDGXHL_WEB_SHOTS || 'artifacts/screenshots');

// Waits for a line matching re on the process's output; its match.
function waitFor(proc, re, what) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${seen}`)), 30_000);
    const onData = (d) => {
      seen += d.toString();
      const m = seen.match(re);
      if (m) { clearTimeout(timer); resolve(m); }
    };
    proc.stdout.on('data', onData);
    proc.stderr.on('data', onData);
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${what} ended (${code}): ${seen}`)); });
  });
}

async function startBureau(dir, port = 0) {
  fs.mkdirSync(dir, { recursive: true });
  const proc = spawn(path.join(build, 'bureau', 'zdgxhl-bureau'),
    ['--data', dir, '--port', String(port), '--scenario', path.join(__dirname, 'scenario.json')],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const m = await waitFor(proc, /listening on 127\.0\.0\.1:(\d+)/, 'the bureau');
  proc.removeAllListeners('exit');
  return { proc, port: Number(m[1]), url: `http://127.0.0.1:${m[1]}` };
}

async function startDesk(data, extra = []) {
  const proc = spawn(path.join(build, 'cli', 'zdgxhl'),
    ['serve', '--data', data, '--port', '0', ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ZDGXHL_LIBRARY: path.join(build, 'src', 'libzdgxhl.so') } });
  const m = await waitFor(proc, /(http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9a-f]+)/, 'the desk');
  proc.removeAllListeners('exit');
  return { proc, origin: m[1], port: Number(m[2]), token: m[3], url: m[0] };
}

function stop(p) {
  return new Promise((resolve) => {
    if (!p || p.exitCode !== null) return resolve();
    p.once('exit', () => resolve());
    p.kill('SIGTERM');
    setTimeout(() => { if (p.exitCode === null) p.kill('SIGKILL'); }, 5000);
  });
}

function scratch(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `zdgxhl-web-${name}-`));
}

async function shot(page, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, name + '.png'), fullPage: true });
}

// The agent, its period and registration and the companies given, set up
// through the API as a script would (the page's set-up is proven by the month).
const bank = { nsrsbh: '91310000600000000X', name: '示例银行股份有限公司', swjgdm: '13101000000',
  swjgmc: '黄浦区税务局', djxh: '10113101000000600000' };
async function setUpAgent(api, desk, bureau, companies = [bank]) {
  const post = async (p, form) => {
    const r = await api.post(desk.origin + p, { form });
    if (r.status() !== 200) throw new Error(`${p}: ${r.status()} ${await r.text()}`);
  };
  await post('/api/setup/init', { nsrsbh: '913100007777777771', name: '示例扣缴股份有限公司', swjgdm: '13100000000',
    swjgmc: '上海市税务局', bureau: bureau.url });
  await post('/api/setup/period', { sdyf: '201508', kjyf: '201509' });
  await post('/api/setup/registrations', { swjgdm: '13101000000', swjgmc: '黄浦区税务局', djxh: '10113101000000000001' });
  for (const c of companies) await post('/api/companies', c);
}

module.exports = { startBureau, startDesk, stop, scratch, shot, root, build, setUpAgent, bank };
