! Reads SEIFE data files the way a Fortran program does, so the tests can
! check that chansplit's fixed columns say what chansplit meant.
!
!   seife_reader data FILE
!     prints line 1, then line 2 read with (i10,a20,3f10.3) (count, format,
!     interval, start minute, start second), then every sample read with the
!     format from columns 11-30, one value a line.
!   seife_reader ends FILE
!     reads the same, and prints the count, interval, start minute and
!     second, and only the first and last samples.
!   seife_reader window CONTROL-FILE
!     for every fil line, applies the twi window to that data file with the
!     file's own start and interval: the first sample at or after the start,
!     the last at or before the end. Stops with status 1 unless both lie in
!     the file and the first is not after the last.
program seife_reader
  implicit none
  character(len=16) :: mode
  character(len=1024) :: path

  if (command_argument_count() /= 2) then
    write (*, '(a)') 'usage: seife_reader data FILE | ends FILE | window CONTROL-FILE'
    stop 2
  end if
  call get_command_argument(1, mode)
  call get_command_argument(2, path)
  if (mode == 'data') then
    call print_data_file(path)
  else if (mode == 'ends') then
    call print_ends(path)
  else if (mode == 'window') then
    call apply_window(path)
  else
    write (*, '(a)') 'unknown mode: '//trim(mode)
    stop 2
  end if

contains

  subroutine read_head(unit, path, title, count, form, interval, minute, second)
    integer, intent(in) :: unit
    character(len=*), intent(in) :: path
    character(len=*), intent(out) :: title, form
    integer, intent(out) :: count
    real(8), intent(out) :: interval, minute, second
    integer :: status

    open (unit, file=path, status='old', action='read', iostat=status)
    if (status /= 0) then
      write (*, '(a)') 'cannot open '//trim(path)
      stop 1
    end if
    read (unit, '(a)') title
    read (unit, '(i10,a20,3f10.3)') count, form, interval, minute, second
  end subroutine read_head

  subroutine print_data_file(path)
    character(len=*), intent(in) :: path
    character(len=1024) :: title
    character(len=20) :: form
    integer :: count, i
    real(8) :: interval, minute, second, sample

    call read_head(10, path, title, count, form, interval, minute, second)
    write (*, '(a,a)') 'title ', trim(title)
    write (*, '(a,i0)') 'count ', count
    write (*, '(a,a)') 'format ', trim(form)
    write (*, '(a,es26.17e3)') 'interval ', interval
    write (*, '(a,es26.17e3)') 'minute ', minute
    write (*, '(a,es26.17e3)') 'second ', second
    do i = 1, count
      read (10, form) sample
      write (*, '(es26.17e3)') sample
    end do
    close (10)
  end subroutine print_data_file

  subroutine print_ends(path)
    character(len=*), intent(in) :: path
    character(len=1024) :: title
    character(len=20) :: form
    integer :: count, i
    real(8) :: interval, minute, second, sample, first

    call read_head(10, path, title, count, form, interval, minute, second)
    write (*, '(a,i0)') 'count ', count
    write (*, '(a,es26.17e3)') 'interval ', interval
    write (*, '(a,es26.17e3)') 'minute ', minute
    write (*, '(a,es26.17e3)') 'second ', second
    do i = 1, count
      read (10, form) sample
      if (i == 1) first = sample
    end do
    close (10)
    write (*, '(a,es26.17e3)') 'first ', first
    write (*, '(a,es26.17e3)') 'last ', sample
  end subroutine print_ends

  subroutine apply_window(control)
    character(len=*), intent(in) :: control
    character(len=1024) :: line, title
    character(len=512) :: data_names(64), filtered
    character(len=20) :: form
    integer :: files, i, status, count, first, last
    real(8) :: start_minute, start_second, end_minute, end_second
    real(8) :: interval, minute, second, from, to
    logical :: have_window, all_inside

    files = 0
    have_window = .false.
    open (20, file=control, status='old', action='read', iostat=status)
    if (status /= 0) then
      write (*, '(a)') 'cannot open '//trim(control)
      stop 1
    end if
    do
      read (20, '(a)', iostat=status) line
      if (status /= 0) exit
      if (line(1:3) == 'fil') then
        files = files + 1
        read (line(4:), *) data_names(files), filtered
      else if (line(1:3) == 'twi') then
        read (line(4:), *) start_minute, start_second, end_minute, end_second
        have_window = .true.
      end if
    end do
    close (20)
    if (.not. have_window) then
      write (*, '(a)') 'no twi line'
      stop 1
    end if

    all_inside = .true.
    do i = 1, files
      call read_head(10, data_names(i), title, count, form, interval, minute, second)
      close (10)
      ! Window times in intervals from the file's first sample.
      from = ((start_minute - minute) * 60 + (start_second - second)) / interval
      to = ((end_minute - minute) * 60 + (end_second - second)) / interval
      first = ceiling(from - 1d-6) + 1
      last = floor(to + 1d-6) + 1
      if (first >= 1 .and. last <= count .and. first <= last) then
        write (*, '(a,1x,a,1x,i0,1x,i0,1x,i0)') 'inside', trim(data_names(i)), first, last, count
      else
        write (*, '(a,1x,a,1x,i0,1x,i0,1x,i0)') 'outside', trim(data_names(i)), first, last, count
        all_inside = .false.
      end if
    end do
    if (.not. all_inside) stop 1
  end subroutine apply_window

end program seife_reader
