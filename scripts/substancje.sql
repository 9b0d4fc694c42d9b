-- The table the tool queries first ("select * from substancje"), with a few
-- rows holding Polish letters. Shared by the demo and the test databases.
create table substancje (
  id integer not null primary key,
  nazwa varchar(60),
  stezenie numeric(9,3)
);
insert into substancje values (1, 'Żółć', 1.250);
insert into substancje values (2, 'Kwas śliwkowy', 0.125);
insert into substancje values (3, 'Źdźbło ŁĄKI', null);
