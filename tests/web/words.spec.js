// The page's Chinese wordings of the command's outcome texts: every message
// and error the command's operations can answer has one, and the library's
// own (Chinese) texts pass unchanged.
const { test, expect } = require('@playwright/test');
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');

async function words() {
  const src = fs.readFileSync(path.join(root, 'web', 'page', 'words.js'), 'utf8');
  return import('data:text/javascript;charset=utf-8,' + encodeURIComponent(src));
}

// The argument texts of out.Message(...), out.Error(...), out.Note(...) and
// ErrorReply(status, ...) calls of a C++ source: the string literals of each
// call in order, the parts computed at run time as "1".
function calls(text) {
  const found = [];
  const re = /\.(Message|Error|Note)\(|ErrorReply\(\d+,\s*/g;
  let m;
  while ((m = re.exec(text))) {
    let i = re.lastIndex, depth = 1, sample = '', literals = 0, gap = false;
    while (i < text.length && depth > 0) {
      const c = text[i];
      if (c === '"') {
        let j = i + 1, lit = '';
        while (j < text.length && text[j] !== '"') {
          if (text[j] === '\\') { lit += text[j + 1] === 'n' ? '\n' : text[j + 1]; j += 2; } else lit += text[j++];
        }
        if (gap) sample += '1';
        sample += lit;
        gap = false;
        literals++;
        i = j + 1;
        continue;
      }
      if (c === '(') depth++;
      else if (c === ')') depth--;
      else if (/[A-Za-z_]/.test(c)) gap = true;
      i++;
    }
    if (gap) sample += '1';
    if (literals) found.push({ kind: m[1] || 'ErrorReply', sample: (m[1] === 'Note' ? 'note: ' : '') + sample.replace(/^(?=[ :])/, '1') });
  }
  return found;
}

test('every outcome text of the command has its Chinese wording', async () => {
  const { wording, needsWording } = await words();
  const files = [
    ...fs.readdirSync(path.join(root, 'cli')).filter((f) => /^cmd_.*\.cpp$/.test(f)).map((f) => path.join('cli', f)),
    ...fs.readdirSync(path.join(root, 'host', 'app')).filter((f) => f.endsWith('.cpp')).map((f) => path.join('host', 'app', f)),
    ...fs.readdirSync(path.join(root, 'web')).filter((f) => f.endsWith('.cpp')).map((f) => path.join('web', f)),
  ];
  const missing = [];
  let checked = 0;
  for (const f of files) {
    for (const c of calls(fs.readFileSync(path.join(root, f), 'utf8'))) {
      if (!needsWording(c.sample)) continue;
      checked++;
      const zh = wording(c.sample);
      if (zh === null || /[A-Za-z]{4,}/.test(zh.replace(/https?:\/\/|\S*\.(log|so|xlsx|csv)\b|PDF|QYID|WYID/g, '').replace(/\b1\b/g, '')))
        missing.push(`${f}: ${c.sample}${zh === null ? '' : ' -> ' + zh}`);
    }
  }
  expect(checked).toBeGreaterThan(50);  // the scan found the command's texts
  expect(missing, 'texts without a Chinese wording').toEqual([]);
});

test('the wordings keep the figures and leave the library texts as they stand', async () => {
  const { shown } = await words();
  const cases = [
    ['--dry-run: nothing stored (1 rows would be)', '预览：尚未保存（将保存 1 条）'],
    ['the declaration 201508000002 is not stored (its income is free for a new declaration)', '申报表 201508000002 已不再保存（其收入信息可以重新申报）'],
    ['stored 12 rows, skipped 3 (already in the month)', '已保存 12 条，跳过 3 条'],
    ['the agent has no company with QYID 7', '没有编号为 7 的上市公司'],
    ['--sre must be an amount: abc', '[收入额]应为金额：abc'],
    ['the bureau: 通道密码错误', '税务局：通道密码错误'],
    ['loading the declarations failed (the error log /d/log/error.log may tell more)', '读取申报表失败（错误日志 /d/log/error.log 中可能有详情）'],
    ['身份验证失败[3] -- the bureau refused the identity: check', '身份验证失败[3]——税务局拒绝了身份：请检查“设置”中的通道密码、扣缴义务人和税务局地址'],
    ['the report goes on: 2900 more refused or noted rows are not shown here; the whole report: /d/output/report-1.txt', '报告较长：还有 2900 行的提示未在此列出，完整报告见 /d/output/report-1.txt'],
    ['the report goes on: 4 more refused or noted rows and 7 more lines are not shown here', '报告较长：还有 4 行的提示和7 行未在此列出'],
    ['interrupted: the import stopped at row 12 of 60001; nothing of it was stored and the data folder is as it was before (run the import again to store the file)', '已中断：导入在第 12 行（共 60001 行）停止，没有保存任何记录，数据与导入前相同（可重新导入该文件）'],
    ['skipped: 示例银行 201508 income 100000.00 is stored already and not declared yet (--append stores it all the same)', '跳过（本月已保存且尚未申报）：示例银行 201508 收入额 100000.00'],
    ['skipped: 示例银行 201508 income 100000.00 repeats an earlier row of the file (--append stores it all the same)', '跳过（与文件中前面的一行相同）：示例银行 201508 收入额 100000.00'],
    ['stored 50 rows, skipped 2 as already there, refused 3000', '已保存 50 条，跳过 2 条（已保存或重复），拒绝 3000 条（见报告）'],
    ['stored 1 rows, skipped 0 as already there, refused 0', '已保存 1 条'],
    ['无法连接税局服务器：连接超时 (http://127.0.0.1:9/service/6012) [-1] -- the bureau cannot be reached: check its address (`zdgxhl config show bureau.Address`) and the network, then run the command again',
      '无法连接税局服务器：连接超时 (http://127.0.0.1:9/service/6012) [-1]——无法连接税务局：请检查“设置”中的税务局地址和网络，然后重试'],
    // The library's texts, and one the table does not know, as they stand.
    ['[免税所得]不能大于[收入额]', '[免税所得]不能大于[收入额]'],
    ['申报成功', '申报成功'],
    ['something new', 'something new'],
  ];
  for (const [text, want] of cases) expect(shown(text), text).toBe(want);
});
